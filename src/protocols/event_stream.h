// The reader of an event stream (text/event-stream): bytes go in as they arrive, in pieces
// of any size, and dispatched events come out. Lines end with CR, LF or CR LF; a leading
// byte-order mark is dropped; every line, every event's data and the whole stream are
// bounded, so a hostile server cannot make it hold more than a few MiB.
//
// Thread-safety: one reader per stream, used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/types.h"

namespace corvane::protocols {

inline constexpr size_t kMaxLineBytes = 1048576;
inline constexpr size_t kMaxEventDataBytes = 1048576;
inline constexpr int64_t kMaxStreamBytes = 4194304;
inline constexpr std::string_view kLineTooLong = "SSE 한 줄은 최대 1MB입니다";
inline constexpr std::string_view kEventTooLarge = "SSE 이벤트는 최대 1MB입니다";

class EventStreamReader {
 public:
  // How the stream stands after the bytes given so far.
  enum class State {
    kReading,
    kStopped,  // the dispatch callback asked to stop
    kLimited,  // more than 4 MiB consumed
    kFailed,   // a line or an event's data was too large: error()
    kEnded,    // Finish() was called while reading
  };

  // dispatch receives each event (kind "event", direction "received") and gives false to stop.
  explicit EventStreamReader(std::function<bool(Event)> dispatch);

  // Reads the bytes; false once the stream is no longer kReading.
  bool Feed(std::string_view bytes);
  // The end of the body: the unterminated rest is read as a last line, never dispatched.
  void Finish();

  State state() const { return state_; }
  const std::string& error() const { return error_; }

 private:
  void endLine(bool atEnd);
  void fail(std::string_view message);
  void field(std::string_view name, std::string_view value);

  std::function<bool(Event)> dispatch_;
  State state_ = State::kReading;
  std::string error_;
  std::string line_;
  int64_t lineConsumed_ = 0;  // bytes consumed for the line being read, terminators included
  bool afterCR_ = false;
  bool firstLine_ = true;
  int64_t total_ = 0;  // bytes of the lines read so far
  int64_t fed_ = 0;    // bytes given to Feed, at most 4 MiB and one
  std::vector<std::string> data_;
  size_t dataBytes_ = 0;
  std::string eventName_;
  std::string lastID_;
  int64_t lastRetry_ = 0;
};

}  // namespace corvane::protocols
