// The request parser of the shared HTTP server, fed bytes without a socket. The bytes are
// read as the requests of one connection, one after another, both at once and in the pieces
// that the first input byte chooses, as a connection may receive them: both readings must
// agree. A request that is accepted must have an unambiguous length, so that nothing after
// it can be read as a request the client did not send.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_wire.h"
#include "require.h"

namespace {

namespace net = corvane::net;

// Limits small enough that inputs reach them.
constexpr net::RequestLimits kLimits{2048, 4096};

// The request read piece by piece: pieces of `step` bytes, every byte left unused offered
// again with the next piece.
net::ParsedRequest ReadInPieces(std::string_view bytes, size_t step) {
  net::RequestParser parser(kLimits);
  net::ParsedRequest out;
  std::string pending;
  size_t offered = 0;
  while (true) {
    const size_t piece = std::min(step, bytes.size() - offered);
    pending.append(bytes.substr(offered, piece));
    offered += piece;
    size_t used = 0;
    out.status = parser.Put(pending, used);
    Require(used <= pending.size(), "more bytes used than given");
    out.consumed += used;
    pending.erase(0, used);
    // With every byte offered, the parser is asked again as long as it takes some.
    if (out.status != net::ParseStatus::kNeedMore || (offered == bytes.size() && used == 0)) break;
  }
  if (parser.HeadComplete()) {
    out.version = parser.Version();
    out.keepAlive = parser.KeepAlive();
  }
  out.request = parser.TakeRequest();
  return out;
}

void RequireSame(const net::ParsedRequest& whole, const net::ParsedRequest& pieces, std::string_view bytes) {
  // Read in pieces, a head may be refused only once its end has come, where the reading at
  // once refuses it on the spot; otherwise both readings end alike.
  const bool refusedLater = pieces.status == net::ParseStatus::kNeedMore &&
                            whole.status != net::ParseStatus::kNeedMore && whole.status != net::ParseStatus::kDone;
  Require(refusedLater || whole.status == pieces.status, "read in pieces, the request ends otherwise",
          "status " + std::to_string(static_cast<int>(whole.status)) + " at once, " +
              std::to_string(static_cast<int>(pieces.status)) + " in pieces:\n" + std::string(bytes));
  if (whole.status != net::ParseStatus::kDone) return;
  Require(whole.consumed == pieces.consumed, "read in pieces, the request has another length", bytes);
  Require(whole.request.method == pieces.request.method && whole.request.target == pieces.request.target,
          "read in pieces, another request line", bytes);
  Require(whole.request.body == pieces.request.body, "read in pieces, another body", bytes);
  Require(whole.keepAlive == pieces.keepAlive && whole.version == pieces.version, "read in pieces, another version",
          bytes);
}

// A request whose length two readers could judge differently is refused (RFC 9112 6.3).
void RequireUnambiguous(const net::Request& request, std::string_view bytes) {
  const auto& headers = request.headers;
  if (headers.Has("Transfer-Encoding")) {
    Require(!headers.Has("Content-Length"), "accepted with Transfer-Encoding and Content-Length", bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The requests of one connection, as long as each one is read whole.
  for (int k = 0; k < 8 && !bytes.empty(); ++k) {
    const net::ParsedRequest whole = net::ParseRequest(bytes, kLimits);
    Require(whole.consumed <= bytes.size(), "more bytes used than given", bytes);
    RequireSame(whole, ReadInPieces(bytes, step), bytes);
    if (whole.status != net::ParseStatus::kDone) break;
    Require(whole.consumed > 0, "a request of no bytes", bytes);
    Require(whole.request.body.size() <= kLimits.maxBodyBytes, "a body over the limit", bytes);
    RequireUnambiguous(whole.request, bytes);
    bytes.remove_prefix(whole.consumed);
  }
  return 0;
}
