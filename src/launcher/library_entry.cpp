// The exported entry of libcorvane.so (see entry_abi.h).
#include <string>
#include <vector>

#include "base/allocator.h"
#include "command/assets.h"
#include "command/command.h"
#include "launcher/entry_abi.h"

namespace corvane::command {
// The built web user interface, embedded at build time.
std::shared_ptr<const AssetTree> FrontendAssets();
}  // namespace corvane::command

extern "C" __attribute__((visibility("default"))) int corvane_run(int argc, char** argv, int* exitCode) {
  corvane::KeepFreedMemoryForReuse();
  corvane::command::SetAssets(corvane::command::FrontendAssets());
  std::vector<std::string> args(argv, argv + argc);
  corvane::command::Outcome outcome = corvane::command::Run(args);
  *exitCode = outcome.exitCode;
  return outcome.handled ? 1 : 0;
}
