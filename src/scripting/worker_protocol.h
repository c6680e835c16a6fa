// The messages between the program and its script worker process: one JSON object in (the
// script, its context, the secrets and the time limit), one JSON object out (the result,
// the raw changes and the error text). The worker reads its input strictly, refusing any
// member it does not know, a version other than 1 and anything after the first value; the
// program reads the output leniently.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "scripting/types.h"

namespace corvane::scripting {

inline constexpr int64_t kWorkerProtocolVersion = 1;
inline constexpr size_t kMaxWorkerInputBytes = 34865152;   // 32 MiB plus 1.25 MiB
inline constexpr size_t kMaxWorkerOutputBytes = 12582912;  // 12 MiB

// The argument that starts the executable as a script worker.
inline constexpr std::string_view kWorkerArgument = "--script-worker";

// Environment settings the program gives its workers, which the worker applies to itself:
// at most this many processor threads, and no core dumps when it crashes.
inline constexpr std::string_view kWorkerThreadsVariable = "CORVANE_WORKER_THREADS";
inline constexpr std::string_view kWorkerThreadsValue = "2";
inline constexpr std::string_view kWorkerCrashTracesVariable = "CORVANE_WORKER_CRASH_TRACES";
inline constexpr std::string_view kWorkerCrashTracesValue = "none";

struct WorkerInput {
  int64_t version = 0;
  std::string code;
  Context context;  // phase, request, response and scopes from "context"; secrets and time
                    // limit from "secrets" and "timeoutMS"
};

struct WorkerOutput {
  Result result;           // its preview under "result.changes"
  Changes privateChanges;  // the raw changes, which the result's JSON leaves out
  std::string error;
};

// The input text for a run: the context is encoded first against its own limit, then the
// whole input against the input limit.
corvane::Result<std::string> EncodeWorkerInput(std::string_view code, const Context& context, int64_t timeoutMS);
// Refuses malformed input, unknown members, a version other than 1 ("작업자 입력 형식을
// 확인하세요") and anything but white space after the first value ("작업자 입력은 한 개의
// JSON이어야 합니다").
corvane::Result<WorkerInput> DecodeWorkerInput(std::string_view text);

Json ToJson(const WorkerOutput& output);
corvane::Result<WorkerOutput> DecodeWorkerOutput(std::string_view text);

}  // namespace corvane::scripting
