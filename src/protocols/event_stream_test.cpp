/*
 * Checks that every line ending and piece size gives the same events, the field rules and
 * byte-order mark handling, UTF-8 repair, and that each bound ends the stream in the expected
 * state.
 */
#include "protocols/event_stream.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace corvane::protocols {
namespace {

// What one read of a stream produced: the dispatched events and the reader's final state and
// error.
struct Read {
  std::vector<Event> events;
  EventStreamReader::State state;
  std::string error;
};

// Feeds the stream in pieces of `piece` bytes, then ends it.
Read ReadStream(std::string_view stream, size_t piece = 1, int64_t stopAfter = -1) {
  Read out;
  EventStreamReader reader([&](Event event) {
    out.events.push_back(std::move(event));
    // Returning false once stopAfter events have arrived makes the reader stop; the default -1
    // never stops it.
    return stopAfter < 0 || static_cast<int64_t>(out.events.size()) < stopAfter;
  });
  // Feeding stops early once the reader leaves kReading, and Finish then does nothing.
  for (size_t at = 0; at < stream.size() && reader.Feed(stream.substr(at, piece)); at += piece) {
  }
  reader.Finish();
  out.state = reader.state();
  out.error = reader.error();
  return out;
}

TEST(EventStreamTest, LineEndingsAndPiecesGiveTheSameEvents) {
  for (const char* end : {"\n", "\r", "\r\n"}) {
    std::string stream;
    // Two events: "a" and "b" joined into one, then a named ping with id 7, the largest accepted
    // retry and one empty data line from the bare "data" field.
    for (const char* line : {"data: a", "data:b", "", "event: ping", "id: 7", "retry: 2147483647", "data", ""}) {
      stream += line;
      stream += end;
    }
    // Pieces of 1 and 3 bytes split lines and CR LF pairs across Feed calls; the whole stream
    // tests a single call.
    for (size_t piece : {size_t{1}, size_t{3}, stream.size()}) {
      const Read read = ReadStream(stream, piece);
      ASSERT_EQ(read.events.size(), 2u) << piece;
      EXPECT_EQ(read.events[0].type, "message");
      EXPECT_EQ(read.events[0].data, "a\nb");
      EXPECT_EQ(read.events[0].direction, "received");
      EXPECT_EQ(read.events[1].type, "ping");
      EXPECT_EQ(read.events[1].data, "");
      EXPECT_EQ(read.events[1].id, "7");
      EXPECT_EQ(read.events[1].retry, 2147483647);
      EXPECT_EQ(read.state, EventStreamReader::State::kEnded);
    }
  }
}

TEST(EventStreamTest, FieldRules) {
  // The s suffix applies to the whole concatenated literal, so the NUL inside the second id line
  // is kept and that id is ignored. Both retries are refused, leaving 0, and the tail lacks a
  // blank line, so it is never dispatched.
  const std::string stream = std::string("\xEF\xBB\xBF") +
                             "id: 1\n"
                             "event: named\n\n"  // no data: not recorded, name dropped
                             ": comment\n"
                             "data: x\n"
                             "id: 2\0x\n"
                             "retry: 2147483648\n"
                             "retry: 12a\n"
                             "unknown: y\n\n"
                             "data: tail without blank line"s;
  const Read read = ReadStream(stream);
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.events[0].type, "message");
  EXPECT_EQ(read.events[0].data, "x");
  EXPECT_EQ(read.events[0].id, "1");
  // Retry was never set validly, so it keeps the reader's starting value.
  EXPECT_EQ(read.events[0].retry, 0);
  EXPECT_EQ(read.state, EventStreamReader::State::kEnded);
}

TEST(EventStreamTest, InvalidUTF8IsRepaired) {
  const Read read = ReadStream("data: \xff\n\n");
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.events[0].data, "\xEF\xBF\xBD");
}

TEST(EventStreamTest, BoundsEndTheStream) {
  // A line of several MiB without a line end fails once it passes 1 MiB.
  const Read longLine = ReadStream(std::string(3 * 1048576, 'a'), 65536);
  EXPECT_EQ(longLine.state, EventStreamReader::State::kFailed);
  EXPECT_EQ(longLine.error, "SSE 한 줄은 최대 1MB입니다");

  std::string bigEvent;
  for (int i = 0; i < 3; ++i) bigEvent += "data: " + std::string(400000, 'b') + "\n";
  // The third 400000-byte data line takes the event to 1200000 bytes before the blank line
  // arrives, so nothing is dispatched.
  const Read tooLarge = ReadStream(bigEvent + "\n", 65536);
  EXPECT_EQ(tooLarge.state, EventStreamReader::State::kFailed);
  EXPECT_EQ(tooLarge.error, "SSE 이벤트는 최대 1MB입니다");
  EXPECT_TRUE(tooLarge.events.empty());

  // More than 4 MiB of small events: limited, without an error.
  std::string many;
  while (many.size() <= 4194304 + 100) many += "data: " + std::string(1000, 'c') + "\n\n";
  const Read limited = ReadStream(many, 65536);
  EXPECT_EQ(limited.state, EventStreamReader::State::kLimited);
  EXPECT_TRUE(limited.error.empty());
  EXPECT_LT(limited.events.size(), 4200u);

  // Four-byte pieces; dispatch returns false at the second event, so the third is never read.
  const Read stopped = ReadStream("data: 1\n\ndata: 2\n\ndata: 3\n\n", 4, 2);
  EXPECT_EQ(stopped.state, EventStreamReader::State::kStopped);
  EXPECT_EQ(stopped.events.size(), 2u);
}

}  // namespace
}  // namespace corvane::protocols
