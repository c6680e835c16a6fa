/*
 * Finds the desktop program's executable and drives its shutdown before maintenance. LocateGUI
 * gathers candidate paths in priority order and returns the first that GUICandidate accepts;
 * EnsureEditor uses that path to start the program through the bridge only when a status request
 * fails. SystemMaintenanceHooks wires bridge requests, a pgrep process search and a signal-0
 * liveness probe, and RunMaintenance uses those hooks to ask a running program to prepare, then
 * waits for its process to exit, returning an exit code with an error.
 */
#include "command/locator.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "base/ascii.h"
#include "base/fs.h"
#include "base/process.h"
#include "bridge/bridge.h"
#include "command/paths.h"

namespace corvane::command {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kBundleMain = "Applications/Corvane.app/Contents/MacOS/Corvane";

// The byte order mark is removed before the whitespace, so contents such as a BOM, a path and a
// trailing newline reduce to the bare path.
std::string trimmed(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// ASCII-only lowering, used to compare executable names without regard to case.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The words that make a corvane process a command rather than the desktop program.
bool isCommandProcess(long long pid) {
  // The command line in /proc is NUL-separated, so program is argv[0] and first is argv[1]; a
  // missing file or a process without a second argument counts as not a command.
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string program, first;
  if (!std::getline(file, program, '\0') || !std::getline(file, first, '\0')) return false;
  for (std::string_view word : {"run", "docs", "mock", "serve", "rpc", "maintenance", "mcp", "--mcp", "--script-worker",
                                "help", "--help", "--version"}) {
    if (first == word) return true;
  }
  return false;
}

}  // namespace

// Returns the absolute path of an existing regular file, or empty. Names of the command-line
// executable, in any case and with or without ".exe", are refused so the tool never picks itself.
std::string GUICandidate(std::string_view given) {
  const std::string candidate = trimmed(given);
  if (candidate.empty()) return "";
  const std::string base = lowered(fs::Base(candidate));
  for (std::string_view cli : {"corvane cli", "corvane-cli", "corvane cli.exe", "corvane-cli.exe"}) {
    if (base == cli) return "";
  }
  Result<std::string> absolute = fs::Absolute(candidate);
  if (!absolute.ok()) return "";
  Result<fs::FileInfo> info = fs::Stat(*absolute);
  if (!info.ok() || !info->isRegular) return "";
  return *absolute;
}

// Candidate order: the environment variable, the path recorded in the data folder (read up to
// 32768 bytes), a "corvane" beside this executable, the main executable of an enclosing app
// bundle, the caller's extras, then the system and home Applications bundles. Returns empty when
// none is accepted.
std::string LocateGUI(const std::string& dataDir, const std::string& ownPath, const std::vector<std::string>& extra) {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("CORVANE_EXECUTABLE")) candidates.emplace_back(env);
  if (!dataDir.empty()) {
    Result<std::string> recorded = fs::ReadLimited(fs::Join(dataDir, "application-path.txt"), 32768);
    if (recorded.ok()) candidates.push_back(*recorded);
  }
  if (!ownPath.empty()) {
    candidates.push_back(fs::Join(fs::Dir(ownPath), "corvane"));
    if (size_t bundle = ownPath.find(".app/Contents/"); bundle != std::string::npos) {
      // Example: for "/X/A.app/Contents/MacOS/cli" the match starts at ".app"; keeping 4 more
      // characters leaves "/X/A.app", to which the bundle's main executable path is appended.
      candidates.push_back(ownPath.substr(0, bundle + 4) + "/Contents/MacOS/Corvane");
    }
  }
  candidates.insert(candidates.end(), extra.begin(), extra.end());
  candidates.push_back("/" + std::string(kBundleMain));
  // An unset or empty HOME adds no candidate.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    candidates.push_back(fs::Join(home, kBundleMain));
  }
  for (const std::string& candidate : candidates) {
    if (std::string accepted = GUICandidate(candidate); !accepted.empty()) return accepted;
  }
  return "";
}

std::string EditorExecutable(const std::string& dataDir) { return LocateGUI(dataDir, OwnExecutable(), {}); }

// A program that already answers is used as is; only on failure is it started from the located
// path, which may be empty.
Result<Json> EnsureEditor(const Context& ctx, const std::string& dataDir) {
  Result<Json> status = bridge::Request(ctx, dataDir, "__zint_status", Json::object());
  if (status.ok()) return status;
  return bridge::Ensure(ctx, dataDir, EditorExecutable(dataDir));
}

MaintenanceHooks SystemMaintenanceHooks(const std::string& dataDir) {
  MaintenanceHooks hooks;
  hooks.request = [dataDir](const Context& ctx, const std::string& method, const Json& params) {
    return bridge::Request(ctx, dataDir, method, params);
  };
  // The desktop program and the command line are one file here, so the processes pgrep finds
  // are narrowed to this user's that run no command, and never this process.
  hooks.anyGUIProcesses = []() -> Result<bool> {
    // pgrep matches the exact name among processes of this effective user, with a 10 second limit
    // and 1 MiB of output.
    ProcessOptions options;
    options.path = "/usr/bin/pgrep";
    options.args = {"-x", "-u", std::to_string(geteuid()), "corvane"};
    options.env = CurrentEnvironment();
    options.outputLimit = 1 << 20;
    ProcessResult found = RunProcess(Context::WithTimeout(Context::Background(), 10s), options);
    // pgrep exits 1 when nothing matched, so both 0 and 1 are normal; any other exit or a run
    // failure is an error.
    if (found.failure != ProcessFailure::kNone || !found.exited || (found.exitCode != 0 && found.exitCode != 1)) {
      return found.failure != ProcessFailure::kNone ? found.error : Error("pgrep failed");
    }
    size_t at = 0;
    while (at < found.out.size()) {
      size_t end = found.out.find('\n', at);
      if (end == std::string::npos) end = found.out.size();
      // One pid per line; an empty or unparsable line reads as 0 and is skipped by the pid > 0
      // check.
      long long pid = std::atoll(found.out.substr(at, end - at).c_str());
      at = end + 1;
      if (pid > 0 && pid != getpid() && !isCommandProcess(pid)) return true;
    }
    return false;
  };
  hooks.processExists = [](long long pid) -> Result<bool> {
    // Signal 0 only probes: success means the process exists, ESRCH means it is gone, and any
    // other errno is reported rather than guessed.
    if (kill(static_cast<pid_t>(pid), 0) == 0) return true;
    if (errno == ESRCH) return false;
    return SystemError("kill", std::to_string(pid), errno);
  };
  return hooks;
}

// Outcome codes: 0 when nothing is left running, 1 with an error when the state cannot be
// confirmed or the process does not stop, 2 when the program declines to prepare. A status request
// unanswered within 3 seconds falls back to the process search.
MaintenanceOutcome RunMaintenance(const Context& ctx, const MaintenanceHooks& hooks) {
  Result<Json> status = hooks.request(Context::WithTimeout(ctx, 3s), "__zint_status", Json::object());
  if (!status.ok()) {
    Result<bool> running = hooks.anyGUIProcesses();
    if (!running.ok()) return {1, Error("앱 프로세스 상태를 확인하지 못했습니다")};
    if (*running) {
      return {1, Error("Corvane가 실행 중이지만 연결에 응답하지 않습니다. 작업을 저장하고 앱을 직접 종료하세요")};
    }
    return {0, {}};
  }
  // The status must be an object naming the expected product with a numeric pid of at least 1.
  const Json* product = status->is_object() && status->contains("product") ? &(*status)["product"] : nullptr;
  const Json* pid = status->is_object() && status->contains("pid") ? &(*status)["pid"] : nullptr;
  if (product == nullptr || pid == nullptr || *product != "corvane" || !pid->is_number() || pid->get<double>() < 1) {
    return {1, Error("앱 프로세스 정보를 확인하지 못했습니다")};
  }
  // The pid arrives as a JSON number and is truncated to an integer.
  long long processId = static_cast<long long>(pid->get<double>());
  Result<bool> alive = hooks.processExists(processId);
  if (!alive.ok()) return {1, Error("앱 프로세스 종료를 확인할 준비를 하지 못했습니다")};
  // A process that is already gone needs no prepare request.
  if (!*alive) return {0, {}};

  Result<Json> prepared = hooks.request(ctx, "__zint_prepare_maintenance", Json::object());
  if (!prepared.ok()) return {1, Error("앱 종료 준비 요청이 완료되지 않았습니다")};
  // Only an exact true for accepted proceeds; anything else returns 2 with no error.
  if (!prepared->is_object() || (*prepared)["accepted"] != true) return {2, {}};

  // Polls every 100 ms for up to 30 seconds; a true result from WaitFor ends the wait with the
  // context's error.
  auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (true) {
    alive = hooks.processExists(processId);
    if (!alive.ok()) return {1, alive.error()};
    if (!*alive) break;
    if (std::chrono::steady_clock::now() >= giveUp) {
      return {1, Error("앱의 실제 프로세스가 종료되지 않았습니다. 설치/제거를 중단합니다")};
    }
    if (ctx.WaitFor(100ms)) return {1, ctx.err()};
  }
  return {0, {}};
}

}  // namespace corvane::command
