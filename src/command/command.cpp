/*
 * Routes the first argument to a command handler, answering help and version itself, and reports
 * whether a command was recognised along with its exit code. Run wraps Dispatch with a
 * signal-bound context and the process's standard streams.
 */
#include "command/command.h"

#include <iostream>

#include "command/commands.h"
#include "command/signals.h"
#include "command/usage.h"

namespace corvane::command {

void PrintJson(std::ostream& stream, const Json& value) {
  stream << EncodeJson(value) << '\n';
  stream.flush();
}

int PrintFailure(std::ostream& err, const Error& error) {
  PrintJson(err, Json{{"error", error.message()}});
  return 1;
}

Outcome Dispatch(const Context& ctx, const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  // An empty list, or a word no built command matches, leaves handled false so the caller can do
  // something else.
  if (args.empty()) return {};
  // --mcp is read as the mcp command word.
  std::string name = args.front() == "--mcp" ? "mcp" : args.front();
  if (name == "help" || name == "--help") {
    out << kUsage;
    out.flush();
    return {true, 0};
  }
  if (name == "--version") {
    out << kVersionLine;
    out.flush();
    return {true, 0};
  }
  const CommandEntry* entry = FindCommand(name);
  if (entry == nullptr) return {};
  // The handler sees only the words after the command word.
  Invocation call{ctx, std::vector<std::string>(args.begin() + 1, args.end()), in, out, err};
  return {true, entry->handler(call)};
}

Outcome Run(const std::vector<std::string>& args) {
  SignalContext signals;
  return Dispatch(signals.context(), args, std::cin, std::cout, std::cerr);
}

}  // namespace corvane::command
