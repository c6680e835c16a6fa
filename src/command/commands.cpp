#include "command/commands.h"

#include "command/batch.h"
#include "command/desktop_commands.h"
#include "command/docs.h"
#include "command/mock.h"
#include "command/serve.h"

namespace corvane::command {

namespace {

// A word that is not here, or whose row has no handler yet, makes the entry decline, so the
// desktop program opens instead.
constexpr CommandEntry kCommands[] = {
    {"run", RunCommand},     {"docs", DocsCommand}, {"mock", MockCommand},
    {"serve", ServeCommand}, {"rpc", RpcCommand},   {"maintenance", MaintenanceCommand},
    {"mcp", McpCommand},
};

}  // namespace

std::span<const CommandEntry> CommandTable() { return kCommands; }

const CommandEntry* FindCommand(std::string_view name) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.name == name) return entry.handler != nullptr ? &entry : nullptr;
  }
  return nullptr;
}

CommandFlags NewFlagSet(std::string_view command, std::ostream& err) {
  CommandFlags flags;
  flags.set = std::make_unique<FlagSet>(std::string(command), err);
  flags.dataDir = flags.set->String("data-dir", "", "개인 기록/앱 연결 폴더");
  return flags;
}

}  // namespace corvane::command
