// Output of many small pieces, as an encoder writes it: the pieces are gathered in a staging
// buffer that stays in the cache and are appended to the result a stage at a time, so the
// result is never filled with zeros ahead of its content nor grown a few bytes at a time.
//
// Thread-safety: one writer per StagedOutput.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/encoding.h"

namespace corvane::httprunner {

// Writers ask for room once for what they are about to write and then copy without further
// checks.
class StagedOutput {
 public:
  // The most that one request for room may ask for.
  static constexpr size_t kMaxRoom = 4096;

  explicit StagedOutput(size_t expected) { out_.reserve(expected); }

  // Also gives everything written, as it is appended, to `base64` (while it is still in
  // the cache, rather than reading the whole text again afterwards).
  void alsoBase64(Base64Writer* base64) { base64_ = base64; }

  size_t size() const { return out_.size() + used_; }

  // The cursor, with room for `bytes` (at most kMaxRoom) after it.
  [[gnu::always_inline]] char* room(size_t bytes) {
    if (kStage - used_ < bytes) flush();
    return stage_ + used_;
  }
  // Keeps what was written up to `end`.
  [[gnu::always_inline]] void commit(const char* end) { used_ = static_cast<size_t>(end - stage_); }

  [[gnu::always_inline]] void put(std::string_view piece) {
    if (piece.size() > kMaxRoom) return putLong(piece);
    commit(Copy(room(piece.size()), piece));
  }

  std::string take() {
    flush();
    return std::move(out_);
  }

  // Writes a piece at `to` (room asked for) and returns the end of it: up to 32 bytes
  // without a call.
  [[gnu::always_inline]] static char* Copy(char* to, std::string_view piece) {
    if (piece.size() <= 32) {
      CopyShort(to, piece.data(), piece.size());
    } else {
      std::memcpy(to, piece.data(), piece.size());
    }
    return to + piece.size();
  }

 private:
  static constexpr size_t kStage = 16 * 1024;

  // Copies up to 32 bytes with a few loads and stores that may overlap, reading and writing
  // only inside [from, from + n) and [to, to + n).
  [[gnu::always_inline]] static void CopyShort(char* to, const char* from, size_t n) {
    if (n >= 16) {
      char a[16], b[16];
      std::memcpy(a, from, 16);
      std::memcpy(b, from + n - 16, 16);
      std::memcpy(to, a, 16);
      std::memcpy(to + n - 16, b, 16);
    } else if (n >= 8) {
      uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

  void putLong(std::string_view piece) {
    flush();
    // A stage at a time, so that the Base64 reads each part while it is in the cache.
    for (size_t at = 0; at < piece.size(); at += kStage) append(piece.substr(at, kStage));
  }
  void flush() {
    append(std::string_view(stage_, used_));
    used_ = 0;
  }
  void append(std::string_view piece) {
    out_.append(piece);
    if (base64_ != nullptr) base64_->write(piece);
  }

  std::string out_;
  char stage_[kStage];
  size_t used_ = 0;
  Base64Writer* base64_ = nullptr;
};

}  // namespace corvane::httprunner
