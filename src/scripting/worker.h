// The script worker: the side of the worker process that reads one run's input from
// standard input, runs the script and writes the answer to standard output. The program's
// executable becomes a worker when its only argument is "--script-worker"; a worker handles
// exactly one input and ends. A failed script is not a failed worker: its error travels in
// the answer.
//
// Thread-safety: called once per process, from its main thread.
#pragma once

#include "base/result.h"

namespace corvane::scripting {

// Reads the input from `inputFd` to its end, runs it and writes the answer to `outputFd`.
// Gives an error (and writes nothing) when the input is refused or the answer does not fit
// its limit; the process then ends with status 2.
corvane::Status ServeWorker(int inputFd, int outputFd);

}  // namespace corvane::scripting
