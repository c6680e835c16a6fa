// Byte encodings and digests: SHA-256, standard Base64 and lower-case hexadecimal.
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
// Standard Base64 with padding; nullopt when the text is not valid.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace corvane
