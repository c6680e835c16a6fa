// The commands that talk to the running desktop program through its bridge: `rpc` (one
// action), `maintenance` (the installer's hand-off) and `mcp` (MCP on standard input).
//
// Thread-safety: each handler runs on the command's thread.
#pragma once

#include "command/commands.h"

namespace corvane::command {

int RpcCommand(const Invocation& call);
int MaintenanceCommand(const Invocation& call);
int McpCommand(const Invocation& call);

}  // namespace corvane::command
