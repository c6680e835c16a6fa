// The server-sent events handler: one GET on the shared HTTP client, no redirects followed,
// the body read as it arrives through the event-stream reader, each dispatched event
// recorded through the sink. The context (time limit, cancellation) aborts the transfer.
#include "base/headers.h"
#include "base/utf8.h"
#include "httprunner/decode.h"
#include "httprunner/execute.h"
#include "net/http_client.h"
#include "protocols/event_stream.h"
#include "protocols/handlers.h"

namespace corvane::protocols {

namespace {

constexpr size_t kMaxErrorBody = 4194304;
constexpr std::string_view kNotSuccess = "SSE 서버가 성공 응답을 반환하지 않았습니다";
constexpr std::string_view kNotEventStream = "SSE 응답은 text/event-stream 형식이어야 합니다";

HeaderMap CanonicalHeaders(const net::HeaderList& lines) {
  HeaderMap out;
  for (const auto& field : lines) out[CanonicalHeaderKey(field.name)].push_back(field.value);
  return out;
}

bool IsEventStream(const std::string& contentType) {
  auto media = httprunner::ParseMediaType(contentType);
  return media && media->type == "text/event-stream";
}

}  // namespace

Status RunSSE(const Context& ctx, const Prepared& request, EventSink& sink) {
  net::HttpRequest http;
  http.method = "GET";
  http.url = request.url.String();
  for (const auto& [name, values] : request.headers) {
    for (const std::string& value : values) http.headers.Add(name, value);
  }
  if (!http.headers.Has("Accept")) http.headers.Add("Accept", "text/event-stream");
  // The connection is not kept for anyone else once the stream ends.
  http.freshConnection = true;

  enum class Stage { kHead, kErrorBody, kStream } stage = Stage::kHead;
  std::optional<Error> failure;
  std::string errorBody;
  EventStreamReader reader([&sink](Event event) { return sink.Emit(std::move(event)); });

  net::FetchCallbacks callbacks;
  callbacks.onHead = [&](const net::HttpResponse& head) {
    sink.SetStatus(head.status, std::to_string(head.status) + " " + std::string(httprunner::StatusText(head.status)));
    sink.SetHeaders(CanonicalHeaders(head.headers), false);
    if (head.status != 200) {
      stage = Stage::kErrorBody;
      return true;
    }
    if (!IsEventStream(head.headers.Get("Content-Type"))) {
      failure = Error(std::string(kNotEventStream));
      return false;
    }
    stage = Stage::kStream;
    sink.Emit(NewEvent("open"));
    return true;
  };
  callbacks.onBody = [&](std::string_view piece) {
    if (stage == Stage::kErrorBody) {
      errorBody.append(piece.substr(0, kMaxErrorBody - errorBody.size()));
      return errorBody.size() < kMaxErrorBody;
    }
    // Bytes beyond 4 MiB and one are never read: the reader has stopped at that point.
    return reader.Feed(piece);
  };

  const net::HttpResponse response = net::Send(ctx, http, callbacks);
  if (stage == Stage::kErrorBody) {
    sink.SetBody(errorBody);
    return Error(std::string(kNotSuccess));
  }
  if (failure) return *failure;
  const bool stoppedByUs = response.errorKind == net::FetchErrorKind::kAbortedByCallback;
  if (!response.ok() && !stoppedByUs) return response.error;
  if (stage != Stage::kStream) return response.error;

  reader.Finish();
  switch (reader.state()) {
    case EventStreamReader::State::kFailed:
      return Error(reader.error());
    case EventStreamReader::State::kLimited:
      sink.SetLimited();
      return Ok();
    case EventStreamReader::State::kStopped:
    case EventStreamReader::State::kReading:
      return Ok();
    case EventStreamReader::State::kEnded:
      break;
  }
  sink.SetComplete();
  // The shared client hands no trailer fields to its callers, so the trailer list stays empty.
  sink.SetHeaders({}, true);
  sink.Emit(NewEvent("close", {}, {}, "이벤트 스트림이 종료됐습니다"));
  return Ok();
}

}  // namespace corvane::protocols
