// Response bodies decoded by their declared character set and then hidden: a secret planted
// in the body, in any of the forms the program knows (as it is, URL-escaped, JSON-escaped,
// or in UTF-16 so that only the decoded text shows it), must not survive in the body shown,
// in its Base64 form, in a header or in an extracted value's preview.
//
// Input: one byte choosing the content type (past the table, the content type is the input
// up to a line feed), one byte for the secret's length, the secret's bytes (mapped onto an
// alphabet of characters that URL and JSON escaping treat differently) and then the body,
// where a NUL byte followed by a byte choosing the form plants the secret.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.h"
#include "base/json.h"
#include "base/redaction.h"
#include "base/urlcode.h"
#include "base/utf8.h"
#include "httprunner/decode.h"
#include "httprunner/json_text.h"
#include "httprunner/redact.h"
#include "require.h"

namespace {

namespace hr = corvane::httprunner;

constexpr std::string_view kContentTypes[] = {
    "",
    "text/plain",
    "application/json",
    "application/json; charset=utf-8",
    "text/plain; charset=ISO-8859-1",
    "text/html; charset=\"latin1\"",
    "text/plain; charset=utf-16",
    "text/plain; charset=UTF-16LE",
    "application/json; charset=utf-16be",
    "text/plain; charset=windows-1252",
};

// Letters, digits and what URL and JSON escaping write in other ways; "é" is two bytes.
const std::vector<std::string> kSecretAlphabet = [] {
  std::vector<std::string> out;
  for (char c = 'a'; c <= 'z'; ++c) out.emplace_back(1, c);
  for (char c = 'A'; c <= 'Z'; ++c) out.emplace_back(1, c);
  for (char c = '0'; c <= '9'; ++c) out.emplace_back(1, c);
  for (const char* s : {" ", "-", ".", "_", "~", "+", "/", "%", "&", "=", "?", "<", "\xC3\xA9"}) out.emplace_back(s);
  return out;
}();

// The secret's text as EncodeJson writes it inside a string.
std::string JsonEscaped(std::string_view text) {
  const std::string quoted = corvane::EncodeJson(corvane::Json(std::string(text)));
  return quoted.substr(1, quoted.size() - 2);
}

std::string Utf16LE(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

struct Input {
  std::string contentType;
  std::string secret;
  std::string body;
};

std::optional<Input> Read(std::string_view data) {
  if (data.size() < 2) return std::nullopt;
  Input in;
  const auto choice = static_cast<unsigned char>(data[0]);
  data.remove_prefix(1);
  if (choice < std::size(kContentTypes)) {
    in.contentType = kContentTypes[choice];
  } else {
    const size_t line = data.find('\n');
    if (line == std::string_view::npos) return std::nullopt;
    in.contentType = data.substr(0, line);
    data.remove_prefix(line + 1);
  }
  if (data.empty()) return std::nullopt;
  const size_t length = 4 + static_cast<unsigned char>(data[0]) % 20;
  data.remove_prefix(1);
  if (data.size() < length) return std::nullopt;
  bool onlyJsonWordBytes = true;
  for (size_t i = 0; i < length; ++i) {
    const std::string& c = kSecretAlphabet[static_cast<unsigned char>(data[i]) % kSecretAlphabet.size()];
    onlyJsonWordBytes = onlyJsonWordBytes &&
                        std::string_view("0123456789abcdefghijklmnopqrstuvwxyz.+- ").find(c) != std::string_view::npos;
    in.secret += c;
  }
  data.remove_prefix(length);
  // A secret that could be spelt by numbers, true, false and null between the strings of a
  // JSON text would be found in a hidden JSON body's own syntax.
  if (onlyJsonWordBytes) in.secret += 'Q';
  const std::string forms[] = {in.secret, corvane::QueryEscape(in.secret), corvane::PathEscape(in.secret),
                               JsonEscaped(in.secret), Utf16LE(in.secret)};
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\0' || i + 1 == data.size()) {
      in.body += data[i];
      continue;
    }
    in.body += forms[static_cast<unsigned char>(data[++i]) % std::size(forms)];
  }
  return in;
}

// Whether the output shows the secret in any form outside the markers that replaced it.
void RequireHidden(std::string_view output, const std::string& secret, const char* where) {
  std::vector<std::string_view> pieces;
  while (!output.empty()) {
    size_t cut = std::string_view::npos, markerSize = 0;
    for (std::string_view marker : {corvane::kRedacted, corvane::kOmitted}) {
      const size_t at = output.find(marker);
      if (at < cut) cut = at, markerSize = marker.size();
    }
    pieces.push_back(output.substr(0, cut));
    if (cut == std::string_view::npos) break;
    output.remove_prefix(cut + markerSize);
  }
  const std::string forms[] = {secret, corvane::QueryEscape(secret), corvane::PathEscape(secret), JsonEscaped(secret)};
  for (std::string_view piece : pieces) {
    for (const std::string& form : forms) Require(piece.find(form) == std::string_view::npos, where, form);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<Input> in = Read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!in) return 0;
  const std::string decoded = hr::Decode(in->body, in->contentType);
  Require(hr::FastValidUTF8(decoded) == corvane::ValidUTF8(decoded), "FastValidUTF8 differs from ValidUTF8");
  Require(corvane::ValidUTF8(decoded), "decoded text is not UTF-8");
  if (hr::DecodesAsIs(in->body, in->contentType)) Require(decoded == in->body, "decodesAsIs, but decoded differently");
  hr::ParseMediaType(in->contentType);

  const hr::Redactor hide = hr::NewRedactor({in->secret}, {"x-private"}, {"sig"});
  const std::optional<hr::JsonText> json = hr::JsonText::Parse(decoded);
  const hr::HiddenBody shown = hide.hideBody(in->body, decoded, json ? &*json : nullptr);
  RequireHidden(shown.body, in->secret, "the body shown");
  const std::optional<std::string> bytes = corvane::Base64Decode(shown.bodyBase64);
  Require(bytes.has_value(), "the Base64 body does not decode");
  RequireHidden(*bytes, in->secret, "the Base64 body");
  // The same text met as a header value or an extracted value.
  const std::string line = decoded.substr(0, 4096);
  RequireHidden(hide.header({"X-Note", line}).value, in->secret, "a header");
  RequireHidden(hide.extractedPreview("note", line), in->secret, "an extracted value");
  return 0;
}
