// Secrets a CI job hands to `run` through its process environment: a variable named
// CORVANE_SECRET_<KEY> carries the secret KEY, spelled as the workspace writes it. They are
// read once, before anything is sent, and the core treats them as secrets of the vault.
//
// Thread-safety: reads the environment block it is given; call before threads change it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::command {

inline constexpr std::string_view kSecretVariablePrefix = "CORVANE_SECRET_";

// key -> value for every CORVANE_SECRET_ variable of the block (a null-terminated list of
// "NAME=VALUE" texts). A key that is empty or over 200 bytes, or a value over 4000 bytes, is
// refused with the variable's name (never its value), as the vault would refuse to store it.
Result<std::map<std::string, std::string>> EnvironmentSecrets(char** environment);

}  // namespace corvane::command
