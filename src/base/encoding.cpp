#include "base/encoding.h"

#include <openssl/evp.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::array<unsigned char, 32> Sha256(std::string_view data) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  // EVP_Digest with SHA-256 only fails when memory runs out; the digest then stays zero.
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string Sha256Hex(std::string_view data) {
  const auto digest = Sha256(data);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = at(i) << 16;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {

// The two digits of every 12-bit group, so that three bytes take two lookups.
struct Base64Pairs {
  char digits[4096][2];
  constexpr Base64Pairs() : digits() {
    for (int v = 0; v < 4096; ++v) {
      digits[v][0] = kBase64Alphabet[v >> 6];
      digits[v][1] = kBase64Alphabet[v & 63];
    }
  }
};
constexpr Base64Pairs kBase64Pairs;

#if defined(__x86_64__)
// Twelve bytes into sixteen digits at a time with SSSE3 (the method of Wojciech Muła and
// Alfred Klomp): a shuffle gives each 32-bit lane the three bytes of one group, two
// multiplications move its four 6-bit indices into bytes of their own, and a table of 16
// offsets, picked by the index's range, turns each index into its digit. Reads 16 bytes per
// step; returns how many bytes were encoded (a multiple of 12).
__attribute__((target("ssse3"))) size_t EncodeBase64Ssse3(const unsigned char* from, size_t size, char* to) {
  const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  size_t i = 0;
  for (; i + 16 <= size; i += 12, to += 16) {
    const __m128i in = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)), spread);
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i indices = _mm_or_si128(high, low);
    // The offset's slot: 13 for A-Z, 0 for a-z, 1 to 10 for 0-9, 11 for '+', 12 for '/'.
    __m128i range = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i digits = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), indices);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), digits);
  }
  return i;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

void AppendBase64(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  // Written a block at a time through a buffer on the stack and appended: room made in the
  // string up front would be filled with zeros first, a second pass over megabytes.
  char block[4096];
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t whole = bytes.size() / 3 * 3;
  size_t i = 0;
  while (i < whole) {
    const size_t end = i + std::min(whole - i, sizeof block / 4 * 3);
    char* to = block;
#if defined(__x86_64__)
    if (HasSsse3()) {
      const size_t done = EncodeBase64Ssse3(from + i, end - i, to);
      i += done;
      to += done / 3 * 4;
    }
#endif
    // Six bytes at a time from one eight-byte load, while two more bytes can be read.
    for (; i + 8 <= end; i += 6, to += 8) {
      uint64_t v;
      std::memcpy(&v, from + i, 8);
      v = __builtin_bswap64(v);
      std::memcpy(to, kBase64Pairs.digits[v >> 52], 2);
      std::memcpy(to + 2, kBase64Pairs.digits[(v >> 40) & 4095], 2);
      std::memcpy(to + 4, kBase64Pairs.digits[(v >> 28) & 4095], 2);
      std::memcpy(to + 6, kBase64Pairs.digits[(v >> 16) & 4095], 2);
    }
    for (; i < end; i += 3, to += 4) {
      const uint32_t v = static_cast<uint32_t>(from[i]) << 16 | static_cast<uint32_t>(from[i + 1]) << 8 | from[i + 2];
      std::memcpy(to, kBase64Pairs.digits[v >> 12], 2);
      std::memcpy(to + 2, kBase64Pairs.digits[v & 4095], 2);
    }
    out.append(block, static_cast<size_t>(to - block));
  }
  const size_t rest = bytes.size() - whole;
  if (rest == 0) return;
  const uint32_t v =
      static_cast<uint32_t>(from[whole]) << 16 | (rest == 2 ? static_cast<uint32_t>(from[whole + 1]) << 8 : 0);
  const char tail[4] = {kBase64Alphabet[v >> 18], kBase64Alphabet[(v >> 12) & 63],
                        rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=', '='};
  out.append(tail, 4);
}

void Base64Writer::write(std::string_view bytes) {
  if (pendingSize_ > 0) {
    const size_t taken = std::min(bytes.size(), 3 - pendingSize_);
    std::memcpy(pending_ + pendingSize_, bytes.data(), taken);
    pendingSize_ += taken;
    bytes.remove_prefix(taken);
    if (pendingSize_ < 3) return;
    AppendBase64(out_, std::string_view(pending_, 3));
    pendingSize_ = 0;
  }
  // Whole groups now, so that no padding comes between the pieces.
  const size_t whole = bytes.size() / 3 * 3;
  AppendBase64(out_, bytes.substr(0, whole));
  pendingSize_ = bytes.size() - whole;
  std::memcpy(pending_, bytes.data() + whole, pendingSize_);
}

void Base64Writer::finish() {
  AppendBase64(out_, std::string_view(pending_, pendingSize_));
  pendingSize_ = 0;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int padding = 0;
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int digit = 0;
      if (k < 4 - static_cast<size_t>(padding)) {
        digit = Base64Value(text[i + k]);
        if (digit < 0) return std::nullopt;  // also "=" anywhere but the end
      }
      v = (v << 6) | static_cast<uint32_t>(digit);
    }
    out += static_cast<char>((v >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

bool SecretsEqual(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  volatile unsigned char difference = 0;
  for (size_t i = 0; i < secret.size(); ++i) {
    difference = difference | static_cast<unsigned char>(given[i] ^ secret[i]);
  }
  return difference == 0;
}

}  // namespace corvane
