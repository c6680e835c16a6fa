/*
 * Runs one streaming request. The result gets its id, protocol and start time first, then Prepare
 * runs; a refusal returns at once with its error in the outcome's status. Otherwise the redacted
 * URL and method are stored, the protocol's handler runs under a deadline context while an
 * EventSink records into the result, and the finishing rules set the flags, the error and a body
 * made from the received messages.
 */
#include "protocols/run.h"

#include <chrono>
#include <cstdio>

#include "base/ids.h"
#include "base/timefmt.h"
#include "base/utf8.h"
#include "protocols/event_sink.h"
#include "protocols/handlers.h"
#include "protocols/prepare.h"

namespace corvane::protocols {

namespace {

std::string NewResultID() {
  if (auto random = RandomHex(16); random.ok()) return *random;
  // Without a working random source no id could be trusted; the clock keeps ids apart then.
  const auto now = static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count());
  char id[33];
  // The clock count is written twice as 16 hex digits each, giving the 32 lower-case hex digits of
  // a result id.
  snprintf(id, sizeof id, "%016llx%016llx", now, now);
  return id;
}

Status RunHandler(const Context& ctx, const Request& request, const Prepared& prepared, const Options& options,
                  EventSink& sink) {
  // Prepare has refused unknown protocols by now, so anything that is neither grpc nor sse goes to
  // the WebSocket handler.
  if (prepared.protocol == "grpc") return RunGrpc(ctx, prepared, options.directory, request.grpc.protoFiles, sink);
  if (prepared.protocol == "sse") return RunSSE(ctx, prepared, sink);
  return RunWebSocket(ctx, prepared, options.outgoing, sink);
}

}  // namespace

RunOutcome Run(const Context& ctx, const Request& request, const Options& options) {
  RunOutcome out;
  Result& result = out.result;
  result.id = NewResultID();
  result.requestId = request.id;
  // Set before preparation, so that even a refused result names its protocol.
  result.protocol = ToLowerASCII(request.protocol);
  const auto started = std::chrono::steady_clock::now();
  result.startedAt = FormatRFC3339Nano(std::chrono::system_clock::now());

  auto prepared = Prepare(request, options);
  if (!prepared.ok()) {
    out.status = prepared.error();
    return out;
  }
  // The URL and method are stored only in their redacted forms.
  result.url = prepared->privacy.URL(prepared->url);
  result.method = prepared->privacy.Text(prepared->method);

  const Context deadline = Context::WithTimeout(ctx, prepared->timeout);
  EventSink sink(result, prepared->privacy, prepared->maxMessages, options.onEvent);
  const Status handled = RunHandler(deadline, request, *prepared, options, sink);
  // Whatever tasks the handler started have ended; the deadline context ends here too.
  deadline.Cancel();

  // The caller's cancellation takes precedence. A deadline or handler error counts only when the
  // stream was not already stopped by its limit, and a handler's error text is redacted before it
  // is stored.
  if (ctx.done()) {
    result.cancelled = true;
  } else if (deadline.cause() == DoneCause::kDeadlineExceeded && !result.limited) {
    result.error = std::string(kTimedOut);
  } else if (!handled.ok() && !result.limited) {
    result.error = prepared->privacy.Text(handled.error().message());
  }
  result.duration = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::string body;
  bool any = false;
  // The data of the received messages is joined with line feeds; when none was received, the body
  // is left as it was.
  for (const Event& event : result.messages) {
    if (event.direction != "received") continue;
    if (any) body += '\n';
    body += event.data;
    any = true;
  }
  if (any) result.body = std::move(body);
  return out;
}

}  // namespace corvane::protocols
