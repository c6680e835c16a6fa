// The product name and version the program reports everywhere.
#pragma once

#include <string_view>

namespace corvane {

inline constexpr std::string_view kProductName = "Corvane";
inline constexpr std::string_view kVersion = "1.2.2";

}  // namespace corvane
