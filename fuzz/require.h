// A property of a fuzz target: when it does not hold, what failed and the text that shows it
// are printed and the process aborts, which libFuzzer reports as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

inline void Require(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) {
    fprintf(stderr, "property failed: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    abort();
  }
}
