/*
 * Handlers of rpc, maintenance and mcp, which share a first step: build the flag set, parse it,
 * and settle on a data folder, using the private root when --data-dir is empty. rpc starts the
 * desktop program unless --no-start is given, then sends one bridge request and prints its answer.
 * maintenance hands off to RunMaintenance with the system hooks for that folder. mcp serves MCP
 * over the invocation's streams, with a backend whose ensure and request both reach the bridge of
 * that folder.
 */
#include "command/desktop_commands.h"

#include "bridge/bridge.h"
#include "command/command.h"
#include "command/locator.h"
#include "command/mcp_stdin.h"
#include "command/paths.h"

namespace corvane::command {

namespace {

// Parses the flags; the data folder defaults to the private data folder, where the desktop
// program keeps its bridge files. nullopt after a parse failure (exit 2).
std::optional<std::string> parsedDataDir(const CommandFlags& flags, const Invocation& call) {
  // The flag set has already written its own message on failure, so callers only return 2.
  if (!flags.set->Parse(call.args).ok()) return std::nullopt;
  return flags.dataDir->empty() ? PrivateRoot() : *flags.dataDir;
}

}  // namespace

int RpcCommand(const Invocation& call) {
  CommandFlags flags = NewFlagSet("rpc", call.err);
  std::string* method = flags.set->String("method", "get_state", "앱 메서드");
  std::string* paramsText = flags.set->String("params", "{}", "JSON 매개변수");
  bool* noStart = flags.set->Bool("no-start", false, "앱을 새로 실행하지 않음");
  std::optional<std::string> dataDir = parsedDataDir(flags, call);
  if (!dataDir) return 2;
  Result<Json> params = DecodeJson(*paramsText);
  // A text that does not decode, and valid JSON that is not an object such as null, [] or 1, get
  // the same message.
  if (!params.ok() || !params->is_object()) return PrintFailure(call.err, Error("params는 JSON 객체여야 합니다"));
  if (!*noStart) {
    if (Result<Json> running = EnsureEditor(call.ctx, *dataDir); !running.ok()) {
      return PrintFailure(call.err, running.error());
    }
  }
  Result<Json> result = bridge::Request(call.ctx, *dataDir, *method, *params);
  if (!result.ok()) return PrintFailure(call.err, result.error());
  PrintJson(call.out, *result);
  return 0;
}

int MaintenanceCommand(const Invocation& call) {
  CommandFlags flags = NewFlagSet("maintenance", call.err);
  std::optional<std::string> dataDir = parsedDataDir(flags, call);
  if (!dataDir) return 2;
  MaintenanceOutcome outcome = RunMaintenance(call.ctx, SystemMaintenanceHooks(*dataDir));
  // Only exit code 1 carries an error to print; 0 and 2 return without writing anything.
  if (outcome.exitCode == 1) PrintFailure(call.err, outcome.error);
  return outcome.exitCode;
}

int McpCommand(const Invocation& call) {
  CommandFlags flags = NewFlagSet("mcp", call.err);
  std::optional<std::string> dataDir = parsedDataDir(flags, call);
  if (!dataDir) return 2;
  if (dataDir->empty()) return PrintFailure(call.err, Error("개인 데이터 폴더를 지정하세요"));
  // The lambdas capture their own copy of the folder by value, so the backend does not refer to
  // the local optional.
  const std::string folder = *dataDir;
  McpBackend backend{
      .ensure = [folder](const Context& ctx) { return EnsureEditor(ctx, folder); },
      .request = [folder](const Context& ctx, const std::string& method,
                          const Json& params) { return bridge::Request(ctx, folder, method, params); },
  };
  return ServeMCP(call.ctx, call.in, call.out, backend);
}

}  // namespace corvane::command
