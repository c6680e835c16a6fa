// Time as text: RFC 3339 in UTC with up to nine fraction digits, trailing zeros dropped
// ("2026-12-15T03:56:28.1234Z", "2026-12-15T03:56:28Z").
//
// Thread-safety: pure functions.
#pragma once

#include <chrono>
#include <string>

namespace corvane {

using SystemTime = std::chrono::system_clock::time_point;

std::string FormatRFC3339Nano(SystemTime t);
// With exactly the given number of fraction digits (0 to 9), none dropped.
std::string FormatRFC3339Fixed(SystemTime t, int fractionDigits);

}  // namespace corvane
