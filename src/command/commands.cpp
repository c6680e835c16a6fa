#include "command/commands.h"

#include "command/batch.h"
#include "command/docs.h"
#include "command/mock.h"
#include "command/serve.h"

namespace corvane::command {

namespace {
// Commands join this table as they are built; a word that is not here makes the entry
// decline, so the desktop program opens instead.
constexpr CommandEntry kCommands[] = {
    {"run", runCommand},
    {"docs", docsCommand},
    {"mock", mockCommand},
    {"serve", serveCommand},
};
}  // namespace

const CommandEntry* findCommand(std::string_view name) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

CommandFlags newFlagSet(std::string_view command, std::ostream& err) {
  CommandFlags flags;
  flags.set = std::make_unique<FlagSet>(std::string(command), err);
  flags.dataDir = flags.set->String("data-dir", "", "개인 기록/앱 연결 폴더");
  return flags;
}

}  // namespace corvane::command
