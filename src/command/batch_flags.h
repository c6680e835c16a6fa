// The one flag set of the batch commands run, docs and mock: each accepts every flag and
// ignores those it does not use, so a script can switch commands without editing flags.
//
// Thread-safety: a flag set belongs to the command that parses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "command/commands.h"
#include "workspace/files.h"

namespace corvane::command {

struct BatchFlags {
  CommandFlags base;
  std::string* workspace = nullptr;
  std::string* request = nullptr;
  std::string* environment = nullptr;
  int64_t* iterations = nullptr;
  bool* stopOnFailure = nullptr;
  std::chrono::nanoseconds* timeout = nullptr;
  std::string* output = nullptr;
  int64_t* port = nullptr;
  std::string* secretsIndex = nullptr;
  std::vector<std::string>* vars = nullptr;  // KEY=VALUE texts, in the order given
  std::string* junit = nullptr;              // JUnit XML report file of run
  std::string* html = nullptr;               // HTML report file of run
};

BatchFlags ParseBatchFlags(std::string_view command, std::ostream& err);

// The common start of docs and mock once the flags parsed: no argument may remain and
// --workspace must be given ("--workspace 폴더를 지정하세요"); then the folder is loaded.
Result<workspace::LoadedWorkspace> LoadBatchWorkspace(const BatchFlags& flags);

// The --var values as a JSON object of texts (a later use of a key wins); a text without "="
// or with an empty key fails with "--var는 KEY=VALUE 형식으로 지정하세요".
Result<Json> RunVariables(const BatchFlags& flags);

}  // namespace corvane::command
