/*
 * Inflates gzip input that arrives in arbitrary chunks and hands the decoded bytes to a sink in
 * pieces of at most 32768 bytes. The zlib stream and output buffer live in a heap State behind the
 * class. Feed may be called any number of times, and Finish is called once the input has ended to
 * catch a truncated member. After any decode failure, every later call returns an error.
 */
#include "net/gzip_decoder.h"

#include <zlib.h>

#include <array>

namespace corvane::net {

namespace {
constexpr size_t kPiece = 32768;
}

struct GzipDecoder::State {
  z_stream zs{};
  bool ready = false;     // inflateInit2 succeeded
  bool inMember = false;  // bytes of a member have been read and its end not yet seen
  bool failed = false;
  std::array<unsigned char, kPiece> out{};
};

GzipDecoder::GzipDecoder() : state_(std::make_unique<State>()) {
  // 16 + MAX_WBITS: expect a gzip header and trailer.
  state_->ready = inflateInit2(&state_->zs, 16 + MAX_WBITS) == Z_OK;
}

GzipDecoder::~GzipDecoder() {
  if (state_->ready) inflateEnd(&state_->zs);
}

Result<bool> GzipDecoder::Feed(std::string_view compressed, const Sink& sink) {
  State& s = *state_;
  if (!s.ready) return Error("gzip: decoder could not start");
  if (s.failed) return Error("gzip: invalid data");
  z_stream& zs = s.zs;
  // zlib's next_in is a non-const pointer, but inflate only reads through it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
  while (zs.avail_in > 0) {
    // Set before every inflate, so bytes left over after a member's end count as the start of a
    // new member.
    s.inMember = true;
    zs.next_out = s.out.data();
    zs.avail_out = static_cast<uInt>(s.out.size());
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = s.out.size() - zs.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      s.failed = true;
      return Error(zs.msg != nullptr ? std::string("gzip: ") + zs.msg : "gzip: invalid data");
    }
    if (produced > 0 && !sink(std::string_view(reinterpret_cast<const char*>(s.out.data()), produced))) {
      return false;
    }
    // inflateReset readies the stream for the next member, and the loop goes on with the remaining
    // input.
    if (rc == Z_STREAM_END) {
      s.inMember = false;
      if (inflateReset(&zs) != Z_OK) {
        s.failed = true;
        return Error("gzip: invalid data");
      }
      continue;
    }
    // With no output and no progress, looping again would spin forever; zlib keeps the partial
    // state for the next Feed.
    if (rc == Z_BUF_ERROR && produced == 0) break;  // needs more input than we have
  }
  return true;
}

Status GzipDecoder::Finish() {
  if (state_->failed) return Error("gzip: invalid data");
  if (state_->inMember) return Error("unexpected EOF");
  return Ok();
}

}  // namespace corvane::net
