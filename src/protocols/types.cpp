/*
 * Converts the streaming records to and from JSON. DecodeRequest takes the fields shared with HTTP
 * requests from the HTTP engine's decoder and reads the protocol, grpc and stream members itself.
 * The ToJson overloads write each record; Event and Result leave out their empty optional texts,
 * while a Request writes every field.
 */
#include "protocols/types.h"

#include <cmath>

#include "base/json_members.h"

namespace corvane::protocols {

namespace {

// A whole number that fits 64 bits, else 0 (the value a typed decoder leaves).
int64_t IntegerMember(const Json& object, std::string_view key) {
  const Json* member = FindMember(object, key);
  // A missing member or one that is not a number reads as 0.
  if (member == nullptr || !member->is_number()) return 0;
  if (member->is_number_integer()) return member->get<int64_t>();
  const double d = member->get<double>();
  // A non-finite, fractional or too large value gives 0: 5000.0 gives 5000, while 1.5 and 1e19
  // give 0. The 9.2e18 bound stays just under the int64 maximum of about 9.22e18, so the cast
  // below is in range.
  if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.2e18) return 0;
  return static_cast<int64_t>(d);
}

template <class T>
Json ListJson(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(ToJson(item));
  return out;
}

void PutIfNotEmpty(Json& out, const char* key, const std::string& text) {
  // Empty texts are left out rather than written as "".
  if (!text.empty()) out[key] = text;
}

}  // namespace

Event NewEvent(std::string kind, std::string direction, std::string type, std::string data) {
  Event event;
  event.kind = std::move(kind);
  event.direction = std::move(direction);
  event.type = std::move(type);
  event.data = std::move(data);
  return event;
}

Request DecodeRequest(const Json& value) {
  httprunner::Request shared = httprunner::DecodeRequest(value);
  Request out;
  out.id = std::move(shared.id);
  // The protocol, grpc and stream members are read from the same value that was passed to the
  // shared decoder.
  out.protocol = StringMember(value, "protocol");
  out.url = std::move(shared.url);
  out.headers = std::move(shared.headers);
  out.query = std::move(shared.query);
  out.variables = std::move(shared.variables);
  out.auth = std::move(shared.auth);
  out.body = std::move(shared.body);
  out.settings = shared.settings;
  const Json& grpc = ObjectMemberRef(value, "grpc");
  out.grpc.method = StringMember(grpc, "method");
  for (const Json& file : ArrayMemberRef(grpc, "protoFiles")) {
    // A proto file entry that is not a string becomes an empty string, so the list keeps its
    // length and positions.
    out.grpc.protoFiles.push_back(file.is_string() ? file.get<std::string>() : std::string());
  }
  const Json& stream = ObjectMemberRef(value, "stream");
  // A missing or bad member gives 0, which the Stream fields treat as the default message count
  // and as no duration.
  out.stream.maxMessages = IntegerMember(stream, "maxMessages");
  out.stream.durationMs = IntegerMember(stream, "durationMs");
  return out;
}

Json ToJson(const Request& request) {
  Json protoFiles = Json::array();
  for (const std::string& file : request.grpc.protoFiles) protoFiles.push_back(file);
  // Every field is written, even when empty, unlike Event and Result.
  return Json{{"id", request.id},
              {"protocol", request.protocol},
              {"url", request.url},
              {"headers", ListJson(request.headers)},
              {"query", ListJson(request.query)},
              {"variables", ListJson(request.variables)},
              {"auth", httprunner::ToJson(request.auth)},
              {"body", httprunner::ToJson(request.body)},
              {"settings", httprunner::ToJson(request.settings)},
              {"grpc", {{"method", request.grpc.method}, {"protoFiles", std::move(protoFiles)}}},
              {"stream", {{"maxMessages", request.stream.maxMessages}, {"durationMs", request.stream.durationMs}}}};
}

Json ToJson(const Event& event) {
  // Kind and time are always written; retry is written only when it is not 0.
  Json out{{"kind", event.kind}, {"at", event.at}};
  PutIfNotEmpty(out, "direction", event.direction);
  PutIfNotEmpty(out, "type", event.type);
  PutIfNotEmpty(out, "data", event.data);
  PutIfNotEmpty(out, "encoding", event.encoding);
  PutIfNotEmpty(out, "id", event.id);
  if (event.retry != 0) out["retry"] = event.retry;
  return out;
}

Json ToJson(const Result& result) {
  Json out{{"id", result.id},
           {"requestId", result.requestId},
           {"protocol", result.protocol},
           {"url", result.url},
           {"status", result.status},
           {"statusText", result.statusText},
           {"headers", ListJson(result.headers)},
           {"trailers", ListJson(result.trailers)},
           {"body", result.body},
           {"messages", ListJson(result.messages)},
           {"events", ListJson(result.events)},
           {"bytes", result.bytes},
           {"duration", result.duration},
           {"startedAt", result.startedAt},
           {"limited", result.limited},
           {"cancelled", result.cancelled},
           {"complete", result.complete}};
  // Method and error appear only when they are not empty.
  PutIfNotEmpty(out, "method", result.method);
  PutIfNotEmpty(out, "error", result.error);
  return out;
}

}  // namespace corvane::protocols
