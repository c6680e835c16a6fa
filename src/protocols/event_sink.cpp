/*
 * Each method takes the sink's lock, so counting, scrubbing, storing and the callback happen as
 * one step per call. Emit checks the overall event bound first, then the message and byte limits
 * of the event's direction, and only an accepted event is stamped, scrubbed and stored. CanSend
 * checks the same sent limits before a send, and Emit counts the message once it is recorded.
 */
#include "protocols/event_sink.h"

#include <chrono>

#include "base/timefmt.h"
#include "protocols/prepare.h"

namespace corvane::protocols {

EventSink::EventSink(Result& result, const Privacy& privacy, int64_t maxMessages,
                     std::function<void(const Event&)> onEvent)
    : result_(result), privacy_(privacy), maxMessages_(maxMessages), onEvent_(std::move(onEvent)) {}

bool EventSink::Emit(Event event) {
  std::lock_guard lock(mu_);
  // Bound on all events of any direction: with maxMessages 1 it is 2 × 1 + 20 = 22, so the 23rd
  // event is dropped and counts toward nothing.
  if (static_cast<int64_t>(result_.events.size()) >= 2 * maxMessages_ + 20) {
    result_.limited = true;
    return false;
  }
  // The length is taken before scrubbing, so the limits count bytes as they travelled, not the
  // redacted text.
  const auto length = static_cast<int64_t>(event.data.size());
  if (event.direction == "received") {
    // A received message past the count or byte limit is dropped unrecorded; only received bytes
    // are reported in result_.bytes.
    if (received_ >= maxMessages_ || bytes_ + length > kMaxDataBytes) {
      result_.limited = true;
      return false;
    }
    ++received_;
    bytes_ += length;
    result_.bytes = bytes_;
  } else if (event.direction == "sent") {
    if (sent_ >= maxMessages_ || sentBytes_ + length > kMaxDataBytes) {
      result_.limited = true;
      return false;
    }
    ++sent_;
    sentBytes_ += length;
  }
  // Events of other directions (open, close) reach here without touching any counter; only the
  // overall bound applies to them.
  event.at = FormatRFC3339Nano(std::chrono::system_clock::now());
  event.data = privacy_.Body(event.data);
  event.id = privacy_.Text(event.id);
  event.type = privacy_.Text(event.type);
  result_.events.push_back(event);
  // Only sent and received events also go into messages, so events keeps the full timeline.
  if (event.direction == "sent" || event.direction == "received") result_.messages.push_back(event);
  // The callback gets the stored, scrubbed copy and runs with the lock held.
  if (onEvent_) onEvent_(result_.events.back());
  // The message that reaches the count is still recorded, but the handler is told to stop: with
  // maxMessages 2, the second received message returns false.
  if (received_ >= maxMessages_) {
    result_.limited = true;
    return false;
  }
  return true;
}

void EventSink::SetStatus(int code, std::string_view text) {
  std::lock_guard lock(mu_);
  result_.status = code;
  result_.statusText = privacy_.Text(text);
}

void EventSink::SetHeaders(const HeaderMap& headers, bool trailers) {
  std::lock_guard lock(mu_);
  (trailers ? result_.trailers : result_.headers) = privacy_.HeaderListing(headers);
}

void EventSink::SetBody(std::string_view text) {
  std::lock_guard lock(mu_);
  result_.body = privacy_.Body(text);
}

void EventSink::SetLimited() {
  std::lock_guard lock(mu_);
  result_.limited = true;
}

void EventSink::SetComplete() {
  std::lock_guard lock(mu_);
  result_.complete = true;
}

bool EventSink::IsLimited() {
  std::lock_guard lock(mu_);
  return result_.limited;
}

bool EventSink::CanSend(size_t bytes) {
  std::lock_guard lock(mu_);
  // A result already limited refuses every further send; nothing is counted here.
  if (result_.limited || sent_ >= maxMessages_ || sentBytes_ + static_cast<int64_t>(bytes) > kMaxDataBytes) {
    result_.limited = true;
    return false;
  }
  return true;
}

}  // namespace corvane::protocols
