#include "command/docs.h"

#include "apidocs/export.h"
#include "command/batch_flags.h"
#include "command/command.h"

namespace corvane::command {

int docsCommand(const Invocation& call) {
  BatchFlags flags = batchFlags("docs", call.err);
  if (!flags.base.set->Parse(call.args).ok()) return 2;
  auto loaded = loadBatchWorkspace(flags);
  if (!loaded.ok()) return failure(call.err, loaded.error());
  auto report = apidocs::Export(loaded->document, *flags.output);
  if (!report.ok()) return failure(call.err, report.error());
  output(call.out, apidocs::ToJson(*report));
  return 0;
}

}  // namespace corvane::command
