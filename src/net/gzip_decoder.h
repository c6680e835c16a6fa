// GzipDecoder: inflates a gzip body as it arrives, in bounded pieces, so a receiver that
// caps the body size stops a highly compressed body long before it is all in memory.
// Concatenated gzip members are read one after the other, as gzip readers do.
//
// Thread-safety: one decoder belongs to one transfer; not for concurrent use.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"

namespace corvane::net {

class GzipDecoder {
 public:
  // Receives each decoded piece; false stops decoding.
  using Sink = std::function<bool(std::string_view)>;

  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes the next compressed bytes. True while the sink wants more, false once it
  // stopped; an error for data that is not gzip or is corrupt.
  Result<bool> Feed(std::string_view compressed, const Sink& sink);
  // The compressed stream has ended: an error when it stopped inside a member. An empty
  // stream is an empty body.
  Status Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::net
