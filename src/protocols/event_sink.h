// The event sink of one streaming request: every event a stream records passes through it.
// It scrubs the event, counts received and sent messages and bytes against the request's
// limits, keeps the result's lists bounded, and forwards each recorded event to the caller
// in recording order. A limit never fails the stream: it marks the result `limited` and
// tells the handler to stop.
//
// Thread-safety: all members are safe from any thread; they take the sink's lock, and the
// caller's callback runs under it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "protocols/privacy.h"
#include "protocols/types.h"

namespace corvane::protocols {

class EventSink {
 public:
  EventSink(Result& result, const Privacy& privacy, int64_t maxMessages, std::function<void(const Event&)> onEvent);

  // Records one event (its `at` is set here); false when the handler should stop.
  bool Emit(Event event);
  void SetStatus(int code, std::string_view text);
  void SetHeaders(const HeaderMap& headers, bool trailers);
  void SetBody(std::string_view text);
  void SetLimited();
  void SetComplete();
  bool IsLimited();
  // Whether a message of that many bytes may still be sent; false (and `limited` set) past
  // the message or byte limit.
  bool CanSend(size_t bytes);

  const Privacy& privacy() const { return privacy_; }

 private:
  std::mutex mu_;
  Result& result_;
  const Privacy& privacy_;
  const int64_t maxMessages_;
  const std::function<void(const Event&)> onEvent_;
  int64_t received_ = 0;
  int64_t sent_ = 0;
  int64_t bytes_ = 0;
  int64_t sentBytes_ = 0;
};

}  // namespace corvane::protocols
