// The exported entry of libcorvane_desktop.so, called by the launcher when no command matched
// the arguments: creates the core, hands over to an instance that already runs, or opens the
// window.
#include <cstdlib>
#include <iostream>

#include "app/app.h"
#include "base/allocator.h"
#include "base/fs.h"
#include "bridge/bridge.h"
#include "command/paths.h"
#include "desktop/window.h"
#include "launcher/entry_abi.h"

namespace corvane::command {
std::shared_ptr<const web::AssetTree> FrontendAssets();
}  // namespace corvane::command

extern "C" __attribute__((visibility("default"))) int corvane_desktop_main(int, char**) {
  using namespace corvane;
  KeepFreedMemoryForReuse();
  const std::string executable = command::OwnExecutable();
  app::Options options;
  // git beside the program file, when there is one.
  const std::string gitFolder = fs::Join(fs::Dir(executable), "git");
  const std::string git = fs::Join(gitFolder, "bin/git");
  if (fs::Stat(git).ok()) {
    options.gitExecutable = git;
    options.gitDirectory = gitFolder;
  }
  options.scriptExecutable = executable;
  auto app = app::App::New(options);
  if (!app.ok()) {
    std::cerr << app.error().message() << "\n";
    return 1;
  }
  if (bridge::Request(Context::Background(), (*app)->root(), "__zint_show", Json::object()).ok()) {
    (*app)->Close();
    return 0;
  }
  desktop::WindowOptions window;
  window.executable = executable;
  const char* testMode = std::getenv("CORVANE_TEST_MODE");
  window.testMode = testMode != nullptr && std::string_view(testMode) == "1";
  window.assets = command::FrontendAssets();
  int status = desktop::RunWindow(**app, window);
  (*app)->Close();
  return status;
}
