/*
 * Escapes text for markup by first repairing its UTF-8, then copying it byte by byte with the five
 * special characters turned into entities.
 */
#include "command/markup.h"

#include "base/utf8.h"

namespace corvane::command {

std::string EscapeMarkup(std::string_view text) {
  const std::string valid = RepairUTF8(text);
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Only bytes below 0x20 other than tab, line feed and carriage return are replaced; bytes
        // of multi-byte UTF-8 are 0x80 or above after the cast, so they are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace corvane::command
