/*
 * Deep copies, encodes and decodes the records of a script run. Each Decode function starts from a
 * default record and pairs member names with reader closures that hold references to the record's
 * fields. ReadObject sends each JSON member to its reader, which writes straight into the local
 * record before it is returned. Encoding writes fixed members and adds optional ones only when
 * set. Free JSON, such as scopes, bodies and test values, goes through CopyTree both ways, so
 * nesting depth is bounded by heap memory rather than the call stack.
 */
#include "scripting/types.h"

#include <cmath>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace corvane::scripting {

// Each pending pair holds a source container and an empty container of the same kind already
// placed in the output. Scalar children are copied, while structured children get an empty
// placeholder and are queued. For [[1]], the root gets one empty array child, that pair is queued,
// and the next pass puts 1 into it.
Json CopyTree(const Json& root) {
  // Anything structured that is not an object is an array, and the lambda is only applied to
  // structured values.
  const auto emptyLike = [](const Json& v) { return v.is_object() ? Json(Json::object()) : Json(Json::array()); };
  // Scalars, strings and null need no walk and are returned as a plain copy.
  if (!root.is_structured()) return root;
  Json out = emptyLike(root);
  std::vector<std::pair<const Json*, Json*>> pending{{&root, &out}};
  while (!pending.empty()) {
    const auto [source, target] = pending.back();
    pending.pop_back();
    if (source->is_object()) {
      auto& members = target->get_ref<Json::object_t&>();
      for (const auto& [key, child] : source->get_ref<const Json::object_t&>()) {
        Json& slot = members[key];  // map nodes keep their address
        slot = child.is_structured() ? emptyLike(child) : child;
        if (child.is_structured()) pending.emplace_back(&child, &slot);
      }
    } else {
      const auto& from = source->get_ref<const Json::array_t&>();
      auto& to = target->get_ref<Json::array_t&>();
      to.reserve(from.size());  // filled completely before any element's address is taken
      for (const Json& child : from) to.push_back(child.is_structured() ? emptyLike(child) : child);
      // Pointers into `to` are taken only in this second loop, after every push_back is done.
      for (size_t i = 0; i < from.size(); ++i) {
        if (from[i].is_structured()) pending.emplace_back(&from[i], &to[i]);
      }
    }
  }
  return out;
}

namespace {

// ---- Decoding -------------------------------------------------------------------------

// Reads one member into its field; false when the member has the wrong type.
using MemberReader = std::function<bool(const Json&)>;
using MemberTable = std::initializer_list<std::pair<std::string_view, MemberReader>>;

// Null succeeds without touching any field, so the record keeps its defaults. For each member the
// table is scanned linearly; if a name appeared twice, the later entry would win. The first
// failing reader stops the decode, and fields read before it are already written. Unknown members
// are an error only in strict mode.
corvane::Status ReadObject(const Json& value, Decoding mode, std::string_view what, MemberTable members) {
  if (value.is_null()) return corvane::Ok();
  if (!value.is_object()) return Error(std::string(what) + ": not an object");
  for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
    const MemberReader* reader = nullptr;
    for (const auto& [name, candidate] : members) {
      if (name == key) reader = &candidate;
    }
    if (reader == nullptr) {
      if (mode == Decoding::kStrict) return Error(std::string(what) + ": unknown member \"" + key + "\"");
      continue;
    }
    if (!(*reader)(member)) return Error(std::string(what) + ": bad value of \"" + key + "\"");
  }
  return corvane::Ok();
}

// Null leaves the field at its current value, unlike the optional readers, which reset.
MemberReader String(std::string& out) {
  return [&out](const Json& v) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  };
}

// Null empties the optional, so a null member reads the same as a missing one.
MemberReader OptionalString(std::optional<std::string>& out) {
  return [&out](const Json& v) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  };
}

MemberReader Bool(bool& out) {
  return [&out](const Json& v) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  };
}

MemberReader OptionalBool(std::optional<bool>& out) {
  return [&out](const Json& v) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  };
}

// Integers are taken directly. A floating value passes only if it is finite, whole and in [-2^63,
// 2^63); 2^63 itself is excluded because it does not fit. So 200.5 is refused, while 204.0 gives
// 204.
MemberReader Integer(int64_t& out) {
  return [&out](const Json& v) {
    if (v.is_null()) return true;
    if (!v.is_number()) return false;
    if (v.is_number_integer()) {
      out = v.get<int64_t>();
      return true;
    }
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
      return false;
    }
    out = static_cast<int64_t>(d);
    return true;
  };
}

// Any number is accepted, and integers are converted to double.
MemberReader Number(double& out) {
  return [&out](const Json& v) {
    if (v.is_null()) return true;
    if (!v.is_number()) return false;
    out = v.get<double>();
    return true;
  };
}

// A free JSON object; null gives `whenNull`.
MemberReader Object(Json& out, Json whenNull) {
  // `whenNull` is held by value and copied on each null. Scopes pass an empty object, and the
  // request body passes null. Arrays are refused, so {"body":[1]} fails to decode.
  return [&out, whenNull = std::move(whenNull)](const Json& v) {
    if (v.is_null()) {
      out = whenNull;
      return true;
    }
    if (!v.is_object()) return false;
    out = CopyTree(v);
    return true;
  };
}

// Accepts every type and never fails. Null resets, which matches the rule that a null expected or
// actual counts as absent.
MemberReader Any(std::optional<Json>& out) {
  return [&out](const Json& v) {
    if (v.is_null()) {
      out.reset();
    } else {
      out = CopyTree(v);
    }
    return true;
  };
}

// Entries are decoded into a temporary vector that replaces `out` only when every entry succeeds.
// The mode is passed down, so strict decoding also refuses unknown members inside a header.
MemberReader Headers(std::vector<Header>& out, Decoding mode) {
  return [&out, mode](const Json& v) {
    if (v.is_null()) {
      out.clear();
      return true;
    }
    if (!v.is_array()) return false;
    std::vector<Header> headers;
    for (const Json& entry : v.get_ref<const Json::array_t&>()) {
      corvane::Result<Header> header = DecodeHeader(entry, mode);
      if (!header.ok()) return false;
      headers.push_back(std::move(header).value());
    }
    out = std::move(headers);
    return true;
  };
}

// Null gets no special case here: it reaches `decode`, whose ReadObject accepts null and yields a
// default record.
template <class T>
MemberReader Record(T& out, Decoding mode, corvane::Result<T> (*decode)(const Json&, Decoding)) {
  return [&out, mode, decode](const Json& v) {
    corvane::Result<T> record = decode(v, mode);
    if (!record.ok()) return false;
    out = std::move(record).value();
    return true;
  };
}

// Like Headers but generic: null clears the list, and any failing item fails the whole member.
template <class T>
MemberReader List(std::vector<T>& out, Decoding mode, corvane::Result<T> (*decode)(const Json&, Decoding)) {
  return [&out, mode, decode](const Json& v) {
    if (v.is_null()) {
      out.clear();
      return true;
    }
    if (!v.is_array()) return false;
    std::vector<T> items;
    for (const Json& entry : v.get_ref<const Json::array_t&>()) {
      corvane::Result<T> item = decode(entry, mode);
      if (!item.ok()) return false;
      items.push_back(std::move(item).value());
    }
    out = std::move(items);
    return true;
  };
}

// ---- Encoding -------------------------------------------------------------------------

Json HeadersToJson(const std::vector<Header>& headers) {
  Json list = Json::array();
  for (const Header& header : headers) list.push_back(ToJson(header));
  return list;
}

}  // namespace

// `disabled` is written only when true. `enabled` is written whenever it is set, so an explicit
// false survives a round trip.
Json ToJson(const Header& header) {
  Json out = {{"key", header.key}, {"value", header.value}};
  if (header.disabled) out["disabled"] = true;
  if (header.enabled.has_value()) out["enabled"] = *header.enabled;
  return out;
}

// The body goes through CopyTree, and a null body stays null.
Json ToJson(const Request& request) {
  return {{"method", request.method},
          {"url", request.url},
          {"headers", HeadersToJson(request.headers)},
          {"body", CopyTree(request.body)}};
}

Json ToJson(const Response& response) {
  return {{"code", response.code},
          {"status", response.status},
          {"responseTime", response.responseTime},
          {"body", response.body},
          {"headers", HeadersToJson(response.headers)}};
}

// The secrets, time limit and request callback are not written.
Json ToJson(const Context& context) {
  return {{"phase", context.phase},
          {"request", ToJson(context.request)},
          {"response", ToJson(context.response)},
          {"environment", CopyTree(context.environment)},
          {"collectionVariables", CopyTree(context.collectionVariables)},
          {"globals", CopyTree(context.globals)},
          {"variables", CopyTree(context.variables)}};
}

Json ToJson(const Changes& changes) {
  return {{"request", ToJson(changes.request)},
          {"environment", CopyTree(changes.environment)},
          {"collectionVariables", CopyTree(changes.collectionVariables)},
          {"globals", CopyTree(changes.globals)},
          {"variables", CopyTree(changes.variables)}};
}

// `passed` is always written. `skipped` appears only when true and `error` only when non-empty.
// `expected` and `actual` are dropped when absent or null.
Json ToJson(const TestResult& test) {
  Json out = {{"name", test.name}, {"passed", test.passed}};
  if (test.skipped) out["skipped"] = true;
  if (!test.error.empty()) out["error"] = test.error;
  if (test.expected.has_value() && !test.expected->is_null()) out["expected"] = CopyTree(*test.expected);
  if (test.actual.has_value() && !test.actual->is_null()) out["actual"] = CopyTree(*test.actual);
  return out;
}

Json ToJson(const Log& log) { return {{"level", log.level}, {"message", log.message}}; }

Json ToJson(const Result& result) {
  Json tests = Json::array();
  for (const TestResult& test : result.tests) tests.push_back(ToJson(test));
  Json logs = Json::array();
  for (const Log& log : result.logs) logs.push_back(ToJson(log));
  // An unset nextRequest is written as null. The preview goes under "changes", so the raw changes
  // never leave the process through this form.
  Json out = {{"tests", std::move(tests)},
              {"logs", std::move(logs)},
              {"nextRequest", result.nextRequest.has_value() ? Json(*result.nextRequest) : Json(nullptr)},
              {"nextRequestSet", result.nextRequestSet},
              {"duration", result.duration},
              {"changes", ToJson(result.preview)}};
  // The error member appears only for a failed run.
  if (!result.error.empty()) out["error"] = result.error;
  return out;
}

// The readers hold references into the local header; they are used only inside ReadObject, before
// the header is returned.
corvane::Result<Header> DecodeHeader(const Json& value, Decoding mode) {
  Header header;
  corvane::Status read = ReadObject(value, mode, "header",
                                    {{"key", String(header.key)},
                                     {"value", String(header.value)},
                                     {"disabled", Bool(header.disabled)},
                                     {"enabled", OptionalBool(header.enabled)}});
  if (!read.ok()) return read.error();
  return header;
}

// The body reader turns null into a JSON null, not an empty object, which keeps "no body" apart
// from an empty one.
corvane::Result<Request> DecodeRequest(const Json& value, Decoding mode) {
  Request request;
  corvane::Status read = ReadObject(value, mode, "request",
                                    {{"method", String(request.method)},
                                     {"url", String(request.url)},
                                     {"headers", Headers(request.headers, mode)},
                                     {"body", Object(request.body, Json())}});
  if (!read.ok()) return read.error();
  return request;
}

// `code` uses the whole-number reader, so a fractional status code is refused.
corvane::Result<Response> DecodeResponse(const Json& value, Decoding mode) {
  Response response;
  corvane::Status read = ReadObject(value, mode, "response",
                                    {{"code", Integer(response.code)},
                                     {"status", String(response.status)},
                                     {"responseTime", Number(response.responseTime)},
                                     {"body", String(response.body)},
                                     {"headers", Headers(response.headers, mode)}});
  if (!read.ok()) return read.error();
  return response;
}

// A null or missing request or response leaves a default record. A null scope becomes an empty
// object.
corvane::Result<Context> DecodeContext(const Json& value, Decoding mode) {
  Context context;
  corvane::Status read = ReadObject(value, mode, "context",
                                    {{"phase", String(context.phase)},
                                     {"request", Record(context.request, mode, &DecodeRequest)},
                                     {"response", Record(context.response, mode, &DecodeResponse)},
                                     {"environment", Object(context.environment, Json::object())},
                                     {"collectionVariables", Object(context.collectionVariables, Json::object())},
                                     {"globals", Object(context.globals, Json::object())},
                                     {"variables", Object(context.variables, Json::object())}});
  if (!read.ok()) return read.error();
  return context;
}

// The scope readers here turn null into an empty object, the same as in DecodeContext.
corvane::Result<Changes> DecodeChanges(const Json& value, Decoding mode) {
  Changes changes;
  corvane::Status read = ReadObject(value, mode, "changes",
                                    {{"request", Record(changes.request, mode, &DecodeRequest)},
                                     {"environment", Object(changes.environment, Json::object())},
                                     {"collectionVariables", Object(changes.collectionVariables, Json::object())},
                                     {"globals", Object(changes.globals, Json::object())},
                                     {"variables", Object(changes.variables, Json::object())}});
  if (!read.ok()) return read.error();
  return changes;
}

// `expected` and `actual` accept any JSON type.
corvane::Result<TestResult> DecodeTestResult(const Json& value, Decoding mode) {
  TestResult test;
  corvane::Status read = ReadObject(value, mode, "test",
                                    {{"name", String(test.name)},
                                     {"passed", Bool(test.passed)},
                                     {"skipped", Bool(test.skipped)},
                                     {"error", String(test.error)},
                                     {"expected", Any(test.expected)},
                                     {"actual", Any(test.actual)}});
  if (!read.ok()) return read.error();
  return test;
}

corvane::Result<Log> DecodeLog(const Json& value, Decoding mode) {
  Log log;
  corvane::Status read =
      ReadObject(value, mode, "log", {{"level", String(log.level)}, {"message", String(log.message)}});
  if (!read.ok()) return read.error();
  return log;
}

// "changes" is read into `preview`, which is where ToJson(Result) takes it from; `changes` keeps
// its default.
corvane::Result<Result> DecodeResult(const Json& value, Decoding mode) {
  Result result;
  corvane::Status read = ReadObject(value, mode, "result",
                                    {{"tests", List(result.tests, mode, &DecodeTestResult)},
                                     {"logs", List(result.logs, mode, &DecodeLog)},
                                     {"nextRequest", OptionalString(result.nextRequest)},
                                     {"nextRequestSet", Bool(result.nextRequestSet)},
                                     {"duration", Number(result.duration)},
                                     {"changes", Record(result.preview, mode, &DecodeChanges)},
                                     {"error", String(result.error)}});
  if (!read.ok()) return read.error();
  return result;
}

}  // namespace corvane::scripting
