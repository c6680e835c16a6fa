// The URL parser: any text parses or is refused without a fault, a parsed URL prints as a
// text that parses back to the same printed URL, and its query survives encoding. An input
// with a line feed is two URLs: the second is resolved as a reference against the first.

#include "base/url.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/urlcode.h"
#include "require.h"

namespace {

// Printing is stable: the printed form of a parsed URL parses to itself.
void RequireStablePrint(const corvane::URL& url) {
  const std::string printed = url.String();
  const auto again = corvane::ParseURL(printed);
  Require(again.ok(), "the printed URL does not parse", printed);
  Require(again->String() == printed, "the printed URL prints differently once parsed",
          printed + "\n  printed again: " + again->String());
  Require(again->Hostname() == url.Hostname() && again->Port() == url.Port(), "another host once printed", printed);
}

void RequireQueryKept(const corvane::URL& url) {
  for (const auto& [name, values] : url.Query()) {
    for (const std::string* text : {&name, values.empty() ? &name : &values.front()}) {
      const auto back = corvane::QueryUnescape(corvane::QueryEscape(*text));
      Require(back && *back == *text, "escaping and unescaping changes a query text", *text);
    }
  }
  const std::string encoded = corvane::EncodeQuery(url.Query());
  corvane::URL reencoded;
  reencoded.rawQuery = encoded;
  Require(corvane::EncodeQuery(reencoded.Query()) == encoded, "an encoded query reads back differently", encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  const auto base = corvane::ParseURL(input.substr(0, line));
  if (base.ok()) {
    RequireStablePrint(*base);
    RequireQueryKept(*base);
    base->EscapedPath();
  }
  if (line == std::string_view::npos) return 0;
  const auto ref = corvane::ParseURL(input.substr(line + 1));
  if (!ref.ok()) return 0;
  const corvane::URL resolved = (base.ok() ? *base : corvane::URL()).ResolveReference(*ref);
  resolved.String();
  resolved.Query();
  return 0;
}
