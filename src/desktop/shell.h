// What the desktop shell's logic needs from the window toolkit: script evaluation in the page,
// showing and quitting the window, the clipboard, file and folder dialogs, and a warning box.
// The GTK window implements it; every member may be called from any thread (the window
// implementation runs the work on its main loop).
#pragma once

#include <string>

#include "base/result.h"

namespace corvane::desktop {

class Shell {
 public:
  virtual ~Shell() = default;
  // Starts evaluating the script in the page and returns at once.
  virtual void EvalScript(const std::string& script) = 0;
  virtual void Show() = 0;
  virtual void Quit() = 0;
  virtual Status SetClipboard(const std::string& text) = 0;
  // The chosen path, or "" when the user cancelled.
  virtual Result<std::string> PickFolder(const std::string& title) = 0;
  virtual Result<std::string> PickFile(const std::string& title, const std::string& filterName,
                                       const std::string& patterns) = 0;
  virtual Result<std::string> PickSave(const std::string& title, const std::string& suggestedName) = 0;
  virtual void Warn(const std::string& message) = 0;
};

}  // namespace corvane::desktop
