// JSON response bodies with their numbers kept exactly as written. A response's 1.0 must not
// turn into 1, nor a 20-digit id into a rounded double, when the body is compared, extracted
// from or shown again after hiding secrets. Such a tree is an ordinary Json tree except that
// every number is a "written number": a binary node holding the number's literal text under a
// subtype of its own. Only the functions here understand written numbers: base EncodeJson
// writes them as null, and is_number() is false for them, so code that walks a body tree asks
// IsWrittenNumber / NumberText and encodes with EncodeBodyJson.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace corvane::httprunner {

// The body as one JSON value with numbers as written, or nullopt when the text is not
// exactly one JSON value (white space around it is allowed).
std::optional<Json> ParseJSON(std::string_view text);

Json WrittenNumber(std::string_view literal);
bool IsWrittenNumber(const Json& value);
// The text of a number: a written number's literal, or an ordinary number in its shortest
// form. Empty for anything that is not a number.
std::string NumberText(const Json& value);

// Compact JSON text, object members in byte order of their names, numbers as written.
std::string EncodeBodyJson(const Json& value);
// The same, indented by two spaces per level with one member or element per line.
std::string EncodeBodyJsonIndented(const Json& value);

}  // namespace corvane::httprunner
