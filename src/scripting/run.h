// The script runner: runs one user script of a request, before the request is sent or after
// its response arrived, in a fresh JavaScript engine instance with a hard time limit. The
// script sees the request, the response and the four variable scopes through the `pm` API
// that the compatibility script builds; the runner collects test outcomes and console lines
// through host functions, takes back the changed request and scopes, and scrubs every known
// secret out of what it returns for display.
//
// The program itself never runs scripts in its own process: it starts a worker process
// (isolated.h), and the worker calls Run once.
//
// Thread-safety: runs may go on in several threads at once; each has its own engine.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "scripting/engine.h"
#include "scripting/types.h"

namespace corvane::scripting {

// The memory the engine of one run may use.
inline constexpr size_t kEngineMemoryBytes = 100663296;  // 96 MiB
inline constexpr size_t kMaxSnapshotBytes = 4194304;

// Runs the script with the context. The result is filled even on failure (except when the
// caller's secrets are refused): the tests and logs recorded until then, the duration and
// the scrubbed error text, which the status repeats. Cancelling `cancel` ends the run.
RunOutcome Run(const corvane::Context& cancel, std::string_view script, const Context& context);

// An engine made before the run's input is known, with the part of the prelude that needs no
// input (Chai) already evaluated: a worker started ahead of need prepares it while it waits
// for its input. Empty when preparing failed; the run then starts from scratch and reports
// any failure as it always does.
struct PreparedEngine {
  std::unique_ptr<Engine> engine;
  size_t evaluated = 0;  // programs of the embedded prelude already evaluated
};
PreparedEngine PrepareEngine();
// Run with the prepared engine. The spent engine is left in `prepared`, for the caller to
// free or to leave to the end of the process.
RunOutcome Run(const corvane::Context& cancel, std::string_view script, const Context& context,
               PreparedEngine& prepared);

// Run with other programs ahead of the user script than the embedded Chai and
// compatibility script; for tests of the runner's own rules.
RunOutcome RunWithPrelude(const corvane::Context& cancel, std::string_view script, const Context& context,
                          const std::vector<Program>& prelude);

}  // namespace corvane::scripting
