// Identifiers: random version-4 UUIDs in lower-case hexadecimal (36 characters), from the
// kernel's cryptographic random source.
//
// Thread-safety: safe from any thread.
#pragma once

#include <string>

#include "base/result.h"

namespace corvane {

// Fills the buffer from the cryptographic random source.
Status RandomBytes(void* buffer, size_t size);
// That many random bytes as lower-case hexadecimal (access tokens, result ids).
Result<std::string> RandomHex(size_t bytes);
// A new version-4 UUID such as "1b4e28ba-2fa1-41d2-883f-0016d3cca427"; on the rare failure
// of the random source, the Unix time in nanoseconds as decimal text.
std::string NewID();

}  // namespace corvane
