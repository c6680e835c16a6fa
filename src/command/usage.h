// The texts the executable answers without loading anything: the version object and the
// usage lines. Shared by the small launcher and the command library, so it depends on
// nothing but the C++ runtime.
//
// Thread-safety: constants only.
#pragma once

#include <string_view>

#include "base/version.h"

namespace corvane::command {

// The `--version` answer, one compact JSON object with a line feed.
inline constexpr std::string_view kVersionLine = "{\"name\":\"Corvane\",\"version\":\"" CORVANE_VERSION "\"}\n";

inline constexpr std::string_view kUsage =
    "Corvane native commands\n"
    "  run --workspace <folder> [--request <id/name>] [--environment <id/name>] [--iterations 1] "
    "[--stop-on-failure] [--var KEY=VALUE]... [--junit <file>] [--html <file>]\n"
    "  docs --workspace <folder> --output <new-folder>\n"
    "  mock --workspace <folder> [--port 0]\n"
    "  serve --root <folder> [--host 127.0.0.1] [--port 5311]\n"
    "  rpc --method get_state [--params '{}'] [--no-start]\n"
    "  maintenance [--data-dir <desktop-user-data>]\n"
    "  mcp [--data-dir <desktop-user-data>]\n"
    "All commands accept --data-dir. Scripts follow the saved workspace opt-in setting.\n"
    "run takes a secret the credential store does not hold from the environment variable\n"
    "CORVANE_SECRET_<KEY> (for {{KEY}}; hidden like every secret; for CI's masked variables).\n"
    "--var sets a plain value for this run only; at a terminal run adds a summary on stderr.\n"
    "run/docs print JSON. mock/serve print startup JSON and stay running until stopped.\n"
    "MCP uses newline-delimited JSON-RPC on stdin/stdout, with no discovery-time app launch.\n";

}  // namespace corvane::command
