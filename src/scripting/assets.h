// The two programs that every engine instance evaluates before the user script: the Chai
// assertion library and the compatibility script that builds the `pm` API. Both are
// compiled to bytecode when the program is built and embedded in it, so a run loads them
// instead of parsing 360 KB of source.
//
// Thread-safety: immutable data; safe from any thread.
#pragma once

#include <vector>

#include "base/result.h"
#include "scripting/engine.h"

namespace corvane::scripting {

inline constexpr const char* kChaiSourceName = "chai-4.5.0.js";
inline constexpr const char* kCompatibilitySourceName = "pm-compatibility.js";
inline constexpr const char* kUserScriptSourceName = "workspace-script.js";

// Chai, then the compatibility script. Checked once per process: a build whose bytecode is
// missing fails every run with the same error.
corvane::Result<std::vector<Program>> EmbeddedPrelude();

}  // namespace corvane::scripting
