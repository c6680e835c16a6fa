// Opens the desktop window over a core and runs it until it closes.
//
// Thread-safety: RunWindow runs the window toolkit's main loop on the calling thread.
#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "web/assets.h"

namespace corvane::desktop {

struct WindowOptions {
  std::string executable;  // the program file's absolute path
  bool testMode = false;   // CORVANE_TEST_MODE is "1"
  std::shared_ptr<const web::AssetTree> assets;
};

// The window shell's exit status.
int RunWindow(app::App& app, const WindowOptions& options);

}  // namespace corvane::desktop
