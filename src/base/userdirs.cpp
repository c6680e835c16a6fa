/*
 * Picks the per-user config folder from the environment. A non-empty XDG_CONFIG_HOME must start
 * with '/'. An unset or empty one falls back to HOME plus "/.config".
 */
#include "base/userdirs.h"

#include <cstdlib>

namespace corvane {

Result<std::string> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg == nullptr || *xdg == '\0') {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
    return std::string(home) + "/.config";
  }
  if (xdg[0] != '/') return Error("path in $XDG_CONFIG_HOME is relative");
  return std::string(xdg);
}

}  // namespace corvane
