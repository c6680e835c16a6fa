// MCP on standard input and output: newline-delimited JSON-RPC whose tool calls reach the
// running desktop program through its bridge. Discovery (initialize, tools/list, ping) never
// starts the program; a tool call does. At most four tool calls run at once, each on its own
// thread, and a client can cancel one by its id.
//
// Thread-safety: ServeMCP runs on the calling thread and owns the threads it starts; it
// returns only after all of them have ended.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace corvane::command {

struct McpBackend {
  // Makes sure the desktop program runs; called before every tool call.
  std::function<Result<Json>(const Context&)> ensure;
  // Calls one action in it.
  std::function<Result<Json>(const Context&, const std::string& method, const Json& params)> request;
};

// Serves until the input ends or the context is cancelled; 0, or 1 after a read failure or a
// line over 40 MiB (reported as one -32700 message).
int ServeMCP(const Context& ctx, std::istream& in, std::ostream& out, const McpBackend& backend);

}  // namespace corvane::command
