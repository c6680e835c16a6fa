/*
 * Parses the batch flags, loads the workspace, starts the mock server on the chosen port, prints
 * its URL and statistics as one JSON object, then blocks until the context ends.
 */
#include "command/mock.h"

#include "command/batch_flags.h"
#include "command/command.h"
#include "mockserver/server.h"

namespace corvane::command {

namespace {
constexpr auto kShutdownLimit = std::chrono::seconds(1);
}  // namespace

int MockCommand(const Invocation& call) {
  BatchFlags flags = ParseBatchFlags("mock", call.err);
  // A flag error exits with 2; load and start failures go through PrintFailure.
  if (!flags.base.set->Parse(call.args).ok()) return 2;
  auto loaded = LoadBatchWorkspace(flags);
  if (!loaded.ok()) return PrintFailure(call.err, loaded.error());
  auto server = mockserver::Server::Start(loaded->document, *flags.port);
  if (!server.ok()) return PrintFailure(call.err, server.error());
  PrintJson(call.out, Json{{"url", (*server)->URL()}, {"stats", mockserver::ToJson((*server)->Stats())}});
  call.ctx.Wait();
  // The shutdown deadline hangs off Background, not call.ctx, whose wait has just returned;
  // Close's result is ignored and 0 is returned.
  const Context limit = Context::WithTimeout(Context::Background(), kShutdownLimit);
  (void)(*server)->Close(&limit);
  return 0;
}

}  // namespace corvane::command
