// Byte encodings and digests: SHA-256, standard Base64 and lower-case hexadecimal, and the
// comparison of secrets.
//
// Thread-safety: pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

std::array<unsigned char, 32> Sha256(std::string_view data);
// Lower-case hexadecimal SHA-256 (64 characters).
std::string Sha256Hex(std::string_view data);
std::string HexEncode(std::string_view bytes);
std::string Base64Encode(std::string_view bytes);
// Appends the same text as Base64Encode to out, into room reserved once (bodies of several
// MiB are encoded with it).
void AppendBase64(std::string& out, std::string_view bytes);
// Base64 of bytes that arrive in pieces, appended to `out` as they come: after finish(), the
// same text as Base64Encode of the pieces joined.
class Base64Writer {
 public:
  explicit Base64Writer(std::string& out) : out_(out) {}
  void write(std::string_view bytes);
  // The last bytes, padded; nothing may be written after it.
  void finish();

 private:
  std::string& out_;
  char pending_[3] = {};  // bytes of a group not yet complete
  size_t pendingSize_ = 0;
};
// Standard Base64 with padding; nullopt when the text is not valid.
std::optional<std::string> Base64Decode(std::string_view text);

// Whether two secrets (access tokens) are equal. Every byte is compared whatever the position of
// the first difference, so the time taken does not tell a caller how much of a guess was right.
bool SecretsEqual(std::string_view given, std::string_view secret);

}  // namespace corvane
