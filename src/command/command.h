// The command-line entry: recognises the command in the arguments, parses its flags, runs
// it and reports one JSON result on standard output or one JSON error object on standard
// error. `Run` declines argument lists that are no command, so the caller can open the
// desktop window instead.
//
// Thread-safety: Run is called once per process; Dispatch may be called from tests on any
// thread with their own streams.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"

namespace corvane::command {

struct Outcome {
  bool handled = false;
  int exitCode = 0;
};

// Entry of the process: SIGINT and SIGTERM cancel the command's context.
Outcome Run(const std::vector<std::string>& args);
// The dispatch itself, with the context and streams passed in; Run calls it with the
// process's signal context and standard streams.
Outcome Dispatch(const Context& ctx, const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err);

// Writes one compact JSON value and a line feed.
void PrintJson(std::ostream& stream, const Json& value);
// Writes {"error": message} to the error stream; the exit code of a failed command.
int PrintFailure(std::ostream& err, const Error& error);

}  // namespace corvane::command
