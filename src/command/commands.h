// The table of commands that take flags, and what every handler is given. Each command
// builds its flag set with NewFlagSet, which defines the shared --data-dir flag first. A row
// without a handler is a command the usage text already names whose handler is still to be
// built; the entry declines it until then, and the row names the work that brings it.
//
// Thread-safety: the table is constant.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "command/flags.h"

namespace corvane::command {

struct Invocation {
  const Context& ctx;
  std::vector<std::string> args;  // the arguments after the command word
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

struct CommandEntry {
  std::string_view name;
  int (*handler)(const Invocation&);  // nullptr: not built yet
  std::string_view builtBy = {};      // for a row without a handler: the work that brings it
};

// Every row, in the table's order.
std::span<const CommandEntry> CommandTable();
// The entry for a command word, or nullptr when the word names no built command.
const CommandEntry* FindCommand(std::string_view name);

// A flag set named after the command, writing parse errors to err, with --data-dir defined.
struct CommandFlags {
  std::unique_ptr<FlagSet> set;
  std::string* dataDir;
};
CommandFlags NewFlagSet(std::string_view command, std::ostream& err);

}  // namespace corvane::command
