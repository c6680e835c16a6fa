// HTTP header names: the canonical form ("content-type" -> "Content-Type") and token checks.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Upper-cases the first letter and each letter after a hyphen and lower-cases the rest.
// A name holding a character that is not a header token character is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);
bool IsHeaderToken(std::string_view name);

}  // namespace corvane
