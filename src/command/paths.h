// Where commands keep their private state: the desktop program's private data folder, the
// per-workspace folder of batch runs, and the program's own executable path.
//
// Thread-safety: pure functions of the environment and their arguments.
#pragma once

#include <string>

#include "base/result.h"

namespace corvane::command {

// CORVANE_USER_DATA when set, else the per-user configuration folder joined with "Corvane",
// else "" when no configuration folder can be worked out.
std::string PrivateRoot();
// "<root>/cli/<key>" where key is the first 8 bytes of the SHA-256 of the absolute, cleaned
// workspace path, as 16 lower-case hexadecimal digits: each workspace gets its own history.
Result<std::string> RunDataDir(const std::string& root, const std::string& workspace);
// The absolute path of the running executable; a relative report is joined to the working
// folder with a leading "./" removed.
std::string OwnExecutable(const std::string& argv0 = "");

}  // namespace corvane::command
