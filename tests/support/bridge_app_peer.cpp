// A stand-in for the desktop program's back half, for tests of the command line's bridge
// clients: a real App served through the app bridge on the given private data folder, without
// a window. Prints "ready" once the bridge file is written and serves until its standard input
// ends.
//
//   bridge_app_peer <private data folder>
#include <unistd.h>

#include <iostream>
#include <string>

#include "app/app.h"
#include "bridge/bridge.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bridge_app_peer <private data folder>\n";
    return 2;
  }
  corvane::app::Options options;
  options.root = argv[1];
  auto app = corvane::app::App::New(options);
  if (!app.ok()) {
    std::cerr << app.error().message() << "\n";
    return 1;
  }
  auto server = corvane::bridge::Start(
      argv[1], [&](const corvane::Context& ctx, const std::string& method, const corvane::Json& params) {
        // The desktop program answers its status probe itself.
        if (method == "__zint_status")
          return corvane::Result<corvane::Json>(corvane::Json{{"product", "corvane"}, {"pid", getpid()}});
        return (*app)->Call(ctx, method, params);
      });
  if (!server.ok()) {
    std::cerr << server.error().message() << "\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  (*server)->Close();
  (*app)->Close();
  return 0;
}
