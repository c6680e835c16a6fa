/*
 * Builds and reads the two JSON messages between the program and a script worker. Encoding sends
 * the context, its secrets and the time limit as separate members, each size checked. Decoding the
 * input is strict: it scans to the end of the first JSON value, decodes only that, refuses any
 * member or type it does not expect, checks the version after all members, and then refuses any
 * trailing non-space text. Decoding the output is lenient about unknown members but still refuses
 * wrong types.
 */
#include "scripting/worker_protocol.h"

#include <cmath>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "scripting/checks.h"

namespace corvane::scripting {
namespace {

// A null or absent member gives no secrets; a null secret becomes an empty text; any value that is
// not a string refuses the whole map.
corvane::Result<std::map<std::string, std::string>> DecodeSecrets(const Json& value) {
  std::map<std::string, std::string> secrets;
  if (value.is_null()) return secrets;
  if (!value.is_object()) return Error("secrets: not an object");
  for (const auto& [name, secret] : value.get_ref<const Json::object_t&>()) {
    if (secret.is_null()) {
      secrets[name];
    } else if (secret.is_string()) {
      secrets[name] = secret.get<std::string>();
    } else {
      return Error("secrets: not a text");
    }
  }
  return secrets;
}

// Null counts as 0. Otherwise the number must be finite, whole and in [-2^63, 2^63): -2^63 is
// exact as a double and fits int64_t, while 2^63 does not, hence the >=. For example 1500 gives
// 1500 and 1.5 is refused.
std::optional<int64_t> IntegerOf(const Json& value) {
  if (value.is_null()) return 0;
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<int64_t>(d);
}

}  // namespace

corvane::Result<std::string> encodeWorkerInput(std::string_view code, const Context& context, int64_t timeoutMS) {
  Json contextJSON = ToJson(context);
  // The context is checked against its own limit first, so an oversized context is reported by
  // itself before the whole input is measured.
  if (corvane::Status ok = checkJSON(contextJSON, kMaxContextJSONBytes); !ok.ok()) return ok.error();
  Json secrets = Json::object();
  // The secrets travel in their own member, beside the context's JSON.
  for (const auto& [name, value] : context.secrets) secrets[name] = value;
  const Json input = {{"version", kWorkerProtocolVersion},
                      {"code", std::string(code)},
                      {"context", std::move(contextJSON)},
                      {"secrets", std::move(secrets)},
                      {"timeoutMS", timeoutMS}};
  return limitedJSON(input, kMaxWorkerInputBytes);
}

corvane::Result<WorkerInput> decodeWorkerInput(std::string_view text) {
  const Error malformed("작업자 입력 형식을 확인하세요");
  size_t begin = 0;
  while (begin < text.size() && IsJsonSpace(text[begin])) ++begin;
  // No end means there is no complete value, as with empty or truncated text such as an unclosed
  // string.
  std::optional<size_t> end = EndOfFirstJsonValue(text, begin);
  if (!end.has_value()) return malformed;
  // Only the first value is decoded; what follows it is checked after the members.
  corvane::Result<Json> value = DecodeJson(text.substr(begin, *end - begin));
  if (!value.ok() || !value->is_object()) return malformed;

  WorkerInput input;
  for (const auto& [key, member] : value->get_ref<const Json::object_t&>()) {
    if (key == "version") {
      std::optional<int64_t> version = IntegerOf(member);
      if (!version.has_value()) return malformed;
      // A null version reads as 0 and is then refused by the version check below.
      input.version = *version;
    } else if (key == "code") {
      // A null or absent code leaves the code empty.
      if (!member.is_null() && !member.is_string()) return malformed;
      if (member.is_string()) input.code = member.get<std::string>();
    } else if (key == "context") {
      corvane::Result<Context> context = DecodeContext(member, Decoding::kStrict);
      if (!context.ok()) return malformed;
      // Decoding the context replaces the whole Context, so secrets and time limit read from
      // earlier members are kept and put back, whichever order the members arrive in.
      std::map<std::string, std::string> secrets = std::move(input.context.secrets);
      const int64_t timeoutMS = input.context.timeoutMS;
      input.context = std::move(context).value();
      input.context.secrets = std::move(secrets);
      input.context.timeoutMS = timeoutMS;
    } else if (key == "secrets") {
      corvane::Result<std::map<std::string, std::string>> secrets = DecodeSecrets(member);
      if (!secrets.ok()) return malformed;
      input.context.secrets = std::move(secrets).value();
    } else if (key == "timeoutMS") {
      std::optional<int64_t> timeoutMS = IntegerOf(member);
      if (!timeoutMS.has_value()) return malformed;
      input.context.timeoutMS = *timeoutMS;
    } else {
      return malformed;
    }
  }
  // Checked after the loop, so an input without a version (still 0) is refused as well.
  if (input.version != kWorkerProtocolVersion) return malformed;

  // Trailing text is looked at only after the first value passed, so {"version":2} x is reported
  // as malformed, not as more than one value.
  for (size_t i = *end; i < text.size(); ++i) {
    if (!IsJsonSpace(text[i])) return Error("작업자 입력은 한 개의 JSON이어야 합니다");
  }
  return input;
}

Json ToJson(const WorkerOutput& output) {
  Json out = {{"result", ToJson(output.result)}, {"privateChanges", ToJson(output.privateChanges)}};
  // An empty error is left out, so an empty and an absent error read back the same.
  if (!output.error.empty()) out["error"] = output.error;
  return out;
}

corvane::Result<WorkerOutput> decodeWorkerOutput(std::string_view text) {
  // The whole text must be one JSON value; unlike the input, there is no scan for the first
  // value's end.
  corvane::Result<Json> value = DecodeJson(text);
  if (!value.ok()) return value.error();
  if (!value->is_object()) return Error("worker output: not an object");
  WorkerOutput output;
  // Members other than the three known ones are ignored.
  for (const auto& [key, member] : value->get_ref<const Json::object_t&>()) {
    if (key == "result") {
      corvane::Result<Result> result = DecodeResult(member, Decoding::kLenient);
      if (!result.ok()) return result.error();
      output.result = std::move(result).value();
    } else if (key == "privateChanges") {
      corvane::Result<Changes> changes = DecodeChanges(member, Decoding::kLenient);
      if (!changes.ok()) return changes.error();
      output.privateChanges = std::move(changes).value();
    } else if (key == "error") {
      if (!member.is_null() && !member.is_string()) return Error("worker output: bad error");
      // A null error leaves the error empty.
      if (member.is_string()) output.error = member.get<std::string>();
    }
  }
  return output;
}

}  // namespace corvane::scripting
