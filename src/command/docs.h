// `corvane docs`: exports the static API documentation site of a workspace folder into a new
// folder (--output) and prints the export's report.
//
// Thread-safety: runs on the calling thread.
#pragma once

#include "command/commands.h"

namespace corvane::command {

int DocsCommand(const Invocation& call);

}  // namespace corvane::command
