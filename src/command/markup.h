// Escaping of text for XML and HTML documents: the five special characters become entities,
// characters XML 1.0 does not allow become U+FFFD, and invalid UTF-8 is repaired, so any
// response text can go into a report without breaking it.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace corvane::command {

std::string EscapeMarkup(std::string_view text);

}  // namespace corvane::command
