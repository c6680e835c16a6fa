// The protocol handlers that Run calls once a request is prepared. Each exchanges messages
// until the stream ends, records through the sink, and returns the error that ended it (or
// none); the context ends the exchange at the time limit or on cancellation.
//
// Thread-safety: each call is independent.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "protocols/event_sink.h"
#include "protocols/prepare.h"

namespace corvane::protocols {

Status RunWebSocket(const Context& ctx, const Prepared& request, Outgoing* outgoing, EventSink& sink);
Status RunSSE(const Context& ctx, const Prepared& request, EventSink& sink);
// One unary or server-streaming call; the method's description comes from protoFiles below
// the workspace folder, or from the server's reflection when there are none.
Status RunGrpc(const Context& ctx, const Prepared& request, const std::string& directory,
               const std::vector<std::string>& protoFiles, EventSink& sink);

}  // namespace corvane::protocols
