// JSON values and their text form. Json is nlohmann's tree with std::map objects, so object
// keys are always kept in ascending byte order. Encoding is compact, one line, never throws,
// and replaces invalid UTF-8 in strings by U+FFFD; numbers are written in their shortest form
// ("1", "1.5", "1e+21"). Decoding turns every number into a double, keeps the last of
// duplicate keys, and refuses trailing data. Encoding, decoding and destroying work without
// recursion, so hostile nesting (100,000 levels) cannot exhaust the stack. nlohmann's own
// copy constructor, operator== and dump() do recurse: use CopyJson, JsonEqual and EncodeJson
// on trees that came from outside.
//
// Thread-safety: free functions over caller-owned values.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane {

using Json = nlohmann::json;

// Compact JSON text of a value.
std::string EncodeJson(const Json& value);

// How EncodeJson may write a value besides the compact form: indented (one member or element
// per line, `indent` spaces per level, ": " after names), and with binary nodes written by
// `binaryText` (code that keeps numbers as written stores them in binary nodes); without it,
// or when it answers "", a binary node is written as null.
struct JsonStyle {
  size_t indent = 0;
  std::string (*binaryText)(const Json& node) = nullptr;
};
std::string EncodeJson(const Json& value, const JsonStyle& style);
// Size in bytes of EncodeJson(value), without building the text.
size_t EncodedJsonSize(const Json& value);
// Appends EncodeJson of the string `text` to out, without building a Json value first.
void AppendJsonString(std::string& out, std::string_view text);
// EncodedJsonSize of the string `text`, without building a Json value first.
size_t EncodedJsonStringSize(std::string_view text);
// Parses one JSON value; every number becomes a double.
Result<Json> DecodeJson(std::string_view text);
// The same, but every number becomes what makeNumber makes of its literal text ("1.0" stays
// "1.0" for code that must compare or show numbers exactly as they were written).
Result<Json> DecodeJson(std::string_view text, Json (*makeNumber)(std::string_view literal));
// A deep copy made by encoding and decoding again: afterwards every number is a double.
Json CopyJson(const Json& value);
// Writes a double the way the JSON text does ("1", "0.1", "1e+21"); NaN and infinities are
// not JSON and come out as "null".
std::string FormatJsonNumber(double value);
// Deep equality of JSON values where numbers compare by value whatever their stored kind.
bool JsonEqual(const Json& a, const Json& b);

// Where the JSON value that starts at `begin` ends, for reading the first of values that
// follow one another: after its closing bracket or quote (brackets balanced outside
// strings), or for a scalar at the first white space or structural character. Judged by
// brackets and quotes only: decoding the value says whether it is valid. nullopt when the
// text ends before the value does.
std::optional<size_t> EndOfFirstJsonValue(std::string_view text, size_t begin);

}  // namespace corvane
