/*
 * Feed scans bytes one at a time, splitting lines on CR, LF or CR LF and counting each line with
 * its terminator; endLine turns a finished line into a field or, on a blank line, dispatches the
 * collected event, and field stores data, event name, id and retry. Once the state leaves kReading
 * it never returns, and later Feed and Finish calls read nothing. fed_ caps what Feed accepts,
 * while total_ grows as lines end and decides kLimited.
 */
#include "protocols/event_stream.h"

#include "base/utf8.h"

namespace corvane::protocols {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A decimal number of digits only that fits 31 bits.
bool ParseRetry(std::string_view text, int64_t& out) {
  // Ten digits at most keep the value inside int64 before the 31-bit check: "2147483647" is
  // accepted, "2147483648" and "12a" are refused with out untouched.
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 2147483647) return false;
  out = value;
  return true;
}

}  // namespace

EventStreamReader::EventStreamReader(std::function<bool(Event)> dispatch) : dispatch_(std::move(dispatch)) {}

bool EventStreamReader::Feed(std::string_view bytes) {
  // The body is read through a limit of 4 MiB and one byte: what lies beyond is never looked
  // at, and reaching the limit ends the body there.
  const bool reachesLimit = fed_ + static_cast<int64_t>(bytes.size()) > kMaxStreamBytes;
  // The piece is cut so fed_ ends at exactly kMaxStreamBytes + 1: with fed_ at 4194300 and a
  // 10-byte piece, 5 bytes are kept.
  if (reachesLimit) bytes = bytes.substr(0, static_cast<size_t>(kMaxStreamBytes + 1 - fed_));
  fed_ += static_cast<int64_t>(bytes.size());
  for (size_t i = 0; i < bytes.size() && state_ == State::kReading; ++i) {
    const char c = bytes[i];
    ++lineConsumed_;
    // A CR just ended a line; an LF right after it is skipped, but it was already counted in
    // lineConsumed_, so it is billed to the next line.
    if (afterCR_) {
      afterCR_ = false;
      // The LF of a CR LF pair; it counts with the next line.
      if (c == '\n') continue;
    }
    if (c == '\n' || c == '\r') {
      afterCR_ = c == '\r';
      endLine(false);
      continue;
    }
    line_.push_back(c);
    // An overlong line has its bytes counted at once; past the stream bound it is limited instead
    // of failed. Either way the loop then stops.
    if (line_.size() > kMaxLineBytes) {
      total_ += lineConsumed_;
      if (total_ > kMaxStreamBytes) {
        state_ = State::kLimited;
      } else {
        fail(kLineTooLong);
      }
    }
  }
  // Every byte up to the extra one has been counted, so Finish reads the rest as a last line that
  // pushes total_ past the bound and ends in kLimited.
  if (reachesLimit && fed_ > kMaxStreamBytes) Finish();
  return state_ == State::kReading;
}

void EventStreamReader::Finish() {
  if (state_ != State::kReading) return;
  // With atEnd a final unterminated line can still set a field but never dispatches pending data.
  endLine(true);
  if (state_ == State::kReading) state_ = State::kEnded;
}

void EventStreamReader::fail(std::string_view message) {
  state_ = State::kFailed;
  error_ = std::string(message);
}

void EventStreamReader::endLine(bool atEnd) {
  // Comments and unknown fields count toward the stream bound too; a line that crosses it is
  // dropped unread.
  total_ += lineConsumed_;
  lineConsumed_ = 0;
  std::string raw = std::move(line_);
  // A moved-from string has unspecified content, so line_ is cleared explicitly.
  line_.clear();
  if (total_ > kMaxStreamBytes) {
    state_ = State::kLimited;
    return;
  }
  std::string_view text = raw;
  // The mark is removed only at the start of the first line.
  if (firstLine_ && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  firstLine_ = false;
  const std::string line = RepairUTF8(text);

  // A blank line ends an event; with no data lines nothing is dispatched, but the event name is
  // still cleared.
  if (line.empty()) {
    if (atEnd) return;
    if (!data_.empty()) {
      Event event;
      event.kind = "event";
      event.direction = "received";
      event.type = eventName_.empty() ? "message" : eventName_;
      // Data lines are joined with LF between them and none after: lines "a" and "b" give "a\nb".
      for (size_t k = 0; k < data_.size(); ++k) {
        if (k > 0) event.data.push_back('\n');
        event.data += data_[k];
      }
      // id and retry carry over to later events; they are not reset below.
      event.id = lastID_;
      event.retry = lastRetry_;
      if (!dispatch_(std::move(event))) state_ = State::kStopped;
    }
    data_.clear();
    eventName_.clear();
    dataBytes_ = 0;
    return;
  }
  if (line.front() == ':') return;
  // Without a colon the whole line is the name and the value is empty, so a bare "data" adds an
  // empty data line.
  const size_t colon = line.find(':');
  std::string_view name = std::string_view(line).substr(0, colon);
  std::string_view value;
  if (colon != std::string::npos) {
    value = std::string_view(line).substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }
  field(name, value);
}

void EventStreamReader::field(std::string_view name, std::string_view value) {
  if (name == "data") {
    // The size is counted before storing, so the line that crosses 1 MiB fails the stream and is
    // never kept: three 400000-byte lines fail on the third.
    dataBytes_ += value.size();
    if (dataBytes_ > kMaxEventDataBytes) return fail(kEventTooLarge);
    data_.emplace_back(value);
  } else if (name == "event") {
    eventName_ = std::string(value);
  } else if (name == "id") {
    // An id containing NUL is ignored and the previous id stays.
    if (value.find('\0') == std::string_view::npos) lastID_ = std::string(value);
  } else if (name == "retry") {
    // An invalid retry leaves the last valid value in place.
    ParseRetry(value, lastRetry_);
  }
}

}  // namespace corvane::protocols
