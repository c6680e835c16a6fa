// Hiding a run's private values in a result before anyone sees it, and finding new private
// values in a response (secrets that a login answer hands out, for example).
//
// Thread-safety: pure functions.
#pragma once

#include <map>
#include <string>

#include "app/run_scopes.h"
#include "httprunner/json_text.h"
#include "httprunner/result.h"

namespace corvane::app {

// Replaces every private value (and its URL- and JSON-escaped forms) by "[REDACTED]" in what
// the result shows: body, base64 body, URL, error, status text, headers, extracted previews
// and checks.
void RedactResult(httprunner::Result& result, const std::map<std::string, std::string>& privateValues);
// Registers the values of private headers and of private-named JSON members of the private
// body (to a depth of 64).
void ResponseSecrets(const httprunner::Result& result, RunScopes& scopes);
// The same with the private body already read as JSON text (null when it is not JSON).
void ResponseSecrets(const httprunner::Result& result, RunScopes& scopes, const httprunner::JsonText* body);

}  // namespace corvane::app
