/*
 * Parses response bodies into Json trees whose numbers are binary nodes holding their literal
 * text, and writes such trees back out. ParseJSON gives WrittenNumber to DecodeJson to build the
 * number nodes, IsWrittenNumber recognises them by subtype, and both encoders hand NumberText to
 * EncodeJson to write every number.
 */
#include "httprunner/body_json.h"

#include <exception>
#include <vector>

namespace corvane::httprunner {

namespace {

// "NUM": marks a binary node as a number kept as written.
constexpr Json::binary_t::subtype_type kWrittenNumberSubtype = 0x4E554D;

}  // namespace

std::optional<Json> ParseJSON(std::string_view text) {
  // The parser would step over a byte-order mark, which is no JSON white space.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  auto parsed = DecodeJson(text, WrittenNumber);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

Json WrittenNumber(std::string_view literal) {
  // The literal's bytes are stored unchanged, so "1.0" encodes back as 1.0 and not 1.
  return Json::binary(Json::binary_t::container_type(literal.begin(), literal.end()), kWrittenNumberSubtype);
}

bool IsWrittenNumber(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kWrittenNumberSubtype;
}

std::string NumberText(const Json& value) {
  if (IsWrittenNumber(value)) {
    const auto& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
  }
  // is_number_integer is true for unsigned values too, so those are excluded here and printed as
  // uint64_t below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return std::to_string(value.get<int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_float()) return FormatJsonNumber(value.get<double>());
  return std::string();
}

std::string EncodeBodyJson(const Json& value) { return EncodeJson(value, JsonStyle{0, NumberText}); }

std::string EncodeBodyJsonIndented(const Json& value) { return EncodeJson(value, JsonStyle{2, NumberText}); }

}  // namespace corvane::httprunner
