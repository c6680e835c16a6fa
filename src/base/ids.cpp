/*
 * Draws bytes from getrandom and turns them into lower-case hexadecimal text. RandomHex passes any
 * error on, while NewID never fails: it shapes sixteen bytes into a version-4 UUID and falls back
 * to the clock.
 */
#include "base/ids.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>

namespace corvane {

Status RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = getrandom(out + filled, size - filled, 0);
    if (n < 0) {
      // A signal that interrupts the call leads to a retry instead of failing the request.
      if (errno == EINTR) continue;
      return SystemError("getrandom", "", errno);
    }
    filled += static_cast<size_t>(n);  // large requests may come back short
  }
  return Ok();
}

Result<std::string> RandomHex(size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string random(bytes, '\0');
  if (Status filled = RandomBytes(random.data(), random.size()); !filled.ok()) return filled.error();
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : random) {
    // Each byte gives two digits, high nibble first: 0xA7 becomes "a7".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string NewID() {
  unsigned char bytes[16];
  if (!RandomBytes(bytes, sizeof bytes).ok()) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 grouping of 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0F];
  }
  return id;
}

}  // namespace corvane
