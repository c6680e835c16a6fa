// The product name and version the program reports everywhere. The version is written once,
// in the top-level CMakeLists.txt (project VERSION), which hands it to every compilation.
#pragma once

#include <string_view>

#ifndef CORVANE_VERSION
#error "CORVANE_VERSION comes from the build: configure with CMake"
#endif

namespace corvane {

inline constexpr std::string_view kProductName = "Corvane";
inline constexpr std::string_view kVersion = CORVANE_VERSION;

}  // namespace corvane
