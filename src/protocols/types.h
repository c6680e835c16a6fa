// The records of a streaming request (WebSocket, server-sent events, gRPC): the stored
// request, what the core hands a run, the events a stream records and the result of one run,
// with their JSON forms. The fields shared with HTTP requests (pairs, auth, body, settings,
// header lines) are the HTTP engine's own records.
//
// Thread-safety: value types and pure functions; an Outgoing queue is shared between the
// stream and whoever feeds it and is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "httprunner/result.h"
#include "httprunner/types.h"

namespace corvane::protocols {

struct GRPC {
  std::string method;
  std::vector<std::string> protoFiles;
};

struct Stream {
  int64_t maxMessages = 0;  // 0 for the default
  int64_t durationMs = 0;   // 0 for none
};

struct Request {
  std::string id;
  std::string protocol;  // "ws", "websocket", "sse" or "grpc", in any case
  std::string url;
  std::vector<httprunner::Pair> headers;
  std::vector<httprunner::Pair> query;
  std::vector<httprunner::Pair> variables;
  httprunner::Auth auth;
  httprunner::Body body;  // only its text: the first WebSocket message or the gRPC message
  httprunner::Settings settings;
  GRPC grpc;
  Stream stream;
};

struct Event {
  std::string kind;       // "open", "message", "event" or "close"
  std::string direction;  // "sent" or "received" for messages and SSE events
  std::string type;
  std::string data;
  std::string encoding;  // "base64" for binary WebSocket messages
  std::string id;        // SSE event id
  int64_t retry = 0;     // SSE reconnection time, milliseconds
  std::string at;        // RFC 3339, UTC
};

struct Result {
  std::string id;  // 32 lower-case hex digits
  std::string requestId;
  std::string protocol;
  std::string url;
  std::string method;
  int status = 0;
  std::string statusText;
  std::vector<httprunner::Header> headers;
  std::vector<httprunner::Header> trailers;
  std::string body;
  std::vector<Event> messages;
  std::vector<Event> events;
  int64_t bytes = 0;
  double duration = 0;  // milliseconds
  std::string startedAt;
  bool limited = false;
  bool cancelled = false;
  bool complete = false;
  std::string error;
};

// The messages a user sends into a running WebSocket, in order. The stream's sender waits on
// Receive; the queue's owner decides when it is closed.
class Outgoing {
 public:
  virtual ~Outgoing() = default;
  // The next message, or nullopt once the queue is closed or the context has ended.
  virtual std::optional<std::string> Receive(const Context& ctx) = 0;
};

// What the core hands one run.
struct Options {
  std::string directory;  // the workspace folder
  std::map<std::string, std::string> variables;
  std::map<std::string, std::string> secrets;  // the run's private values
  Outgoing* outgoing = nullptr;                // none for protocols that send nothing
  // Called with each recorded event, in recording order, while the run's recording lock is
  // held: it must not call back into the run.
  std::function<void(const Event&)> onEvent;
};

// An event of a kind with its direction, type and data; the other fields empty.
Event NewEvent(std::string kind, std::string direction = {}, std::string type = {}, std::string data = {});

// Reads a stored streaming request; members of the wrong type are left empty.
Request DecodeRequest(const Json& value);
Json ToJson(const Request& request);
Json ToJson(const Event& event);
Json ToJson(const Result& result);

}  // namespace corvane::protocols
