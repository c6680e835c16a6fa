// The batch commands that work directly on a workspace folder. `run` executes one request or
// the whole collection with its own core and prints the finished job; its exit code says
// whether everything passed.
//
// Thread-safety: each command runs on the calling thread (the core runs the job's thread).
#pragma once

#include <string>

#include "base/json.h"
#include "command/commands.h"

namespace corvane::command {

int RunCommand(const Invocation& call);

// The id of the element of the list ("requests" or "environments") whose id is the text, or
// else whose name is it; a name shared by several elements is refused.
corvane::Result<std::string> SelectID(const Json& document, const char* list, const std::string& text);
// 0 when the job finished "done" without an error, a failed request or a failed check.
int ExecutionExit(const Json& job);

}  // namespace corvane::command
