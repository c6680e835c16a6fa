// Running a script in a worker process instead of in the program: the program's own
// executable is started again with the single argument "--script-worker", receives the run
// as one JSON object on standard input and answers with one on standard output. A script
// that exhausts memory, crashes the engine or ignores its time limit takes down only its
// worker, which is killed at a deadline two seconds after the script's own. Each run has a
// worker of its own; the next run's worker is started ahead while a run goes on
// (worker_process.h).
//
// Thread-safety: any number of runs may go on at once, each with its own worker.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "scripting/types.h"

namespace corvane::scripting {

// The worker may take this much longer than the script's own time limit.
inline constexpr int64_t kWorkerGraceMS = 2000;

// Runs the script in a worker started from `executable`. The outcome means the same as that
// of Run; the raw changes come back through the worker's private channel. A context with a
// SendRequest hook is refused, since a worker cannot call back into the program.
RunOutcome RunIsolated(const corvane::Context& cancel, const std::string& executable, std::string_view script,
                       const Context& context);

}  // namespace corvane::scripting
