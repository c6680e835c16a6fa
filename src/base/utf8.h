// UTF-8 helpers: validity, repair of invalid runs, the preview cut, and Unicode white space.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The marker appended to a text cut for display.
inline constexpr std::string_view kPreviewMarker = "\n[미리보기 일부]";

bool ValidUTF8(std::string_view text);
// Replaces each run of bytes that is not valid UTF-8 by one U+FFFD.
std::string RepairUTF8(std::string_view text);
// A text longer than limit bytes is cut to its first limit bytes, repaired, and ends with
// the preview marker; shorter texts come back unchanged.
std::string CutText(std::string_view text, size_t limit);
// Removes Unicode white space at both ends (invalid bytes are not white space).
std::string_view TrimUnicodeSpace(std::string_view text);
// Empty after trimming Unicode white space.
inline bool IsBlank(std::string_view text) { return TrimUnicodeSpace(text).empty(); }
std::string ToLowerASCII(std::string_view text);
std::string ToUpperASCII(std::string_view text);

}  // namespace corvane
