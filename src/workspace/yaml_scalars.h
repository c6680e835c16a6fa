// How the YAML reader types a scalar: untagged plain scalars the way a YAML 1.2 core-schema
// reader does ("200" is a number, "true" a boolean, "~" null), the core tags ("!!int",
// "!!float", "!!bool", "!!null") as they demand, and everything else as a string. Every
// number becomes a double; a numeral beyond what a double holds stays a string as written.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace corvane::workspace {

// How a scalar asks to be typed: an untagged plain scalar by the core schema, a core tag as
// it demands, anything else (quoted and block scalars, "!", "!!str", unknown tags) as a string.
enum class ScalarTyping { kCoreSchema, kNull, kBool, kInt, kFloat, kString };

// The JSON value of a scalar's text, typed as asked. A text its tag does not allow, or a
// number that is not finite, fails with a message that names the scalar (without a position).
Result<Json> TypedScalar(std::string_view text, ScalarTyping typing);

// The core schema's null texts: "", "~", "null", "Null", "NULL".
bool IsNullText(std::string_view text);

// A scalar's text for a message: at most 64 bytes, not split inside a UTF-8 sequence.
std::string ShownScalar(std::string_view text);

}  // namespace corvane::workspace
