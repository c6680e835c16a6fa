/*
 * Parses the shared batch flags, loads the workspace, exports the documentation into --output and
 * prints the export report as JSON.
 */
#include "command/docs.h"

#include "apidocs/export.h"
#include "command/batch_flags.h"
#include "command/command.h"

namespace corvane::command {

int DocsCommand(const Invocation& call) {
  BatchFlags flags = ParseBatchFlags("docs", call.err);
  // Exit 2 on a parse error, whose message the flag set has already written.
  if (!flags.base.set->Parse(call.args).ok()) return 2;
  auto loaded = LoadBatchWorkspace(flags);
  if (!loaded.ok()) return PrintFailure(call.err, loaded.error());
  auto report = apidocs::Export(loaded->document, *flags.output);
  if (!report.ok()) return PrintFailure(call.err, report.error());
  PrintJson(call.out, apidocs::ToJson(*report));
  return 0;
}

}  // namespace corvane::command
