// The per-user configuration folder, where the program's private data folder lives.
//
// Thread-safety: reads the environment; safe while nobody changes it.
#pragma once

#include <string>

#include "base/result.h"

namespace corvane {

// XDG_CONFIG_HOME when set (it must be absolute), else HOME/.config; an error when neither
// is known.
Result<std::string> UserConfigDir();

}  // namespace corvane
