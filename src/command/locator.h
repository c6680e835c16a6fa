// Reaching the desktop program from the command line: finding its executable, making sure it
// runs (starting it when its bridge does not answer), and the installer's maintenance hand-off
// that asks a running program to quit cleanly.
//
// Thread-safety: functions of the environment and the file system; safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace corvane::command {

// The candidate's absolute path when it names an existing regular file that is not the
// command-line tool's own name, else "".
std::string GUICandidate(std::string_view candidate);
// The first accepted candidate: CORVANE_EXECUTABLE, application-path.txt in the data folder,
// "corvane" beside the own executable (and a bundle's main executable), the extra candidates,
// the fixed install locations; "" when none is.
std::string LocateGUI(const std::string& dataDir, const std::string& ownPath, const std::vector<std::string>& extra);
std::string EditorExecutable(const std::string& dataDir);
// The running desktop program's status object, starting it when needed.
Result<Json> EnsureEditor(const Context& ctx, const std::string& dataDir);

// What maintenance needs from the outside world, replaceable in tests.
struct MaintenanceHooks {
  std::function<Result<Json>(const Context&, const std::string& method, const Json& params)> request;
  std::function<Result<bool>()> anyGUIProcesses;
  std::function<Result<bool>(long long pid)> processExists;  // false once the process is gone
};
MaintenanceHooks SystemMaintenanceHooks(const std::string& dataDir);

struct MaintenanceOutcome {
  int exitCode = 0;
  Error error;  // reported when exitCode is 1
};
MaintenanceOutcome RunMaintenance(const Context& ctx, const MaintenanceHooks& hooks);

}  // namespace corvane::command
