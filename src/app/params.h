// Reading action parameters. A parameter of another JSON type than expected counts as
// absent: "" for text, false for a flag, 0 for a number, {} and [] for objects and lists.
//
// Thread-safety: pure functions.
#pragma once

#include <string>

#include "base/json.h"

namespace corvane::app {

std::string paramString(const Json& params, const char* key);
bool paramBool(const Json& params, const char* key);
double paramNumber(const Json& params, const char* key);
Json paramObject(const Json& params, const char* key);
Json paramArray(const Json& params, const char* key);

}  // namespace corvane::app
