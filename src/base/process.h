// Running a child process to its end: an executable with its arguments and environment, the
// whole standard input given up front, standard output and standard error collected up to
// caps, and a context whose end (deadline or cancellation) kills the child. Input is written
// while output is read, so neither side can block the other on a full pipe. The child runs
// in a process group of its own, and killing it kills the whole group, so helpers it started
// cannot keep the pipes open. The child inherits no descriptor but its three pipes (a
// listening socket of ours would otherwise stay open, and accept, for the child's life).
//
// Thread-safety: RunProcess may be called from any number of threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace corvane {

struct ProcessOptions {
  std::string path;               // the executable, used as given (no search of PATH)
  std::vector<std::string> args;  // the arguments after the program name
  std::vector<std::string> env;   // the complete environment, "NAME=value" each
  std::string dir;                // the working folder; empty for the caller's
  std::string input;              // written to standard input, which is then closed
  size_t outputLimit = 0;         // more standard output than this kills the child
  bool captureError = false;      // else standard error goes to /dev/null
  size_t errorLimit = 0;          // standard error beyond this is dropped (the child goes on)
};

// Where starting the child failed.
enum class ProcessFailure { kNone, kInputPipe, kOutputPipe, kErrorPipe, kStart };

struct ProcessResult {
  ProcessFailure failure = ProcessFailure::kNone;
  Error error;          // the system error when failure is not kNone
  bool exited = false;  // ended by exiting (else killed by a signal)
  int exitCode = -1;    // when exited
  int signal = 0;       // when killed
  std::string out;
  std::string err;
  bool outputLimitExceeded = false;  // killed for writing more than outputLimit bytes
  bool contextEnded = false;         // killed (or found ended) because the context ended
  bool readFailed = false;           // reading a pipe failed; what was read is kept
};

// The environment of this process, "NAME=value" each.
std::vector<std::string> CurrentEnvironment();
// The environment with every entry of the given name replaced by one "NAME=value" at the end.
void SetEnvironment(std::vector<std::string>& env, const std::string& name, const std::string& value);

// Starts the child, feeds it, collects its output and waits for it. It is killed when the
// context ends or its output passes the limit; the result says which. Always waits for the
// child, so no zombie is left behind.
ProcessResult RunProcess(const Context& ctx, const ProcessOptions& options);

}  // namespace corvane
