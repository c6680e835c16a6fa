// Turning response bytes into text. The character set comes from the "charset" parameter of
// the response's Content-Type: Latin-1 maps each byte to the character of the same code,
// UTF-16 is read in the declared byte order unless a byte-order mark says otherwise, and
// everything else (no charset, UTF-8 and any other character set) is read as UTF-8 with each
// run of invalid bytes replaced by one U+FFFD. The raw bytes are kept elsewhere, so nothing
// is lost by a text that had to be repaired.
//
// Thread-safety: pure functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::httprunner {

// A media type such as `text/plain; charset="utf-8"`: the type in lower case and its
// parameters with lower-case names. Parameter values keep their case.
struct MediaType {
  std::string type;
  std::map<std::string, std::string> params;
};

// Parses a Content-Type value; nullopt when it is not a well-formed media type.
std::optional<MediaType> ParseMediaType(std::string_view text);

// The body as UTF-8 text, decoded by the charset that the content type declares.
std::string Decode(std::string_view body, std::string_view contentType);
// Whether decode gives the body back as it is (read as UTF-8, and valid).
bool DecodesAsIs(std::string_view body, std::string_view contentType);

// Whether the bytes are valid UTF-8, as ValidUTF8 says, read a word at a time where they are
// ASCII (bodies of several MiB are checked with it).
bool FastValidUTF8(std::string_view bytes);

}  // namespace corvane::httprunner
