// UTF-8 helpers: validity, repair of invalid runs, the preview cut, and Unicode white space.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The marker appended to a text cut for display.
inline constexpr std::string_view kPreviewMarker = "\n[미리보기 일부]";

bool ValidUTF8(std::string_view text);
// Length of the well-formed UTF-8 sequence at the start of text (1 for ASCII), or 0 when the
// bytes there do not start one (overlong forms, surrogates and values past U+10FFFF).
size_t ValidSequenceLength(std::string_view text);
// Appends the UTF-8 encoding of a code point up to U+10FFFF.
void AppendUTF8(uint32_t codePoint, std::string& out);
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
