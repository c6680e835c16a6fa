// `corvane mock`: serves the mock server of a workspace folder in the foreground. It prints
// one start-up object (the base URL and the statistics) and then serves until an interrupt
// or termination signal, after which it shuts the server down within a second.
//
// Thread-safety: runs on the calling thread; the server answers on its own threads.
#pragma once

#include "command/commands.h"

namespace corvane::command {

int MockCommand(const Invocation& call);

}  // namespace corvane::command
