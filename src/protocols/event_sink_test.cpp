/*
 * Checks that recorded events, status, headers and body are scrubbed, that each event is forwarded
 * to the callback, and that the message, byte and event bounds drop events and set limited.
 */
#include "protocols/event_sink.h"

#include <gtest/gtest.h>

namespace corvane::protocols {
namespace {

// Members are declared before sink, so result, privacy and seen exist when the sink is built over
// them; the callback collects every forwarded event.
struct SinkFixture {
  explicit SinkFixture(int64_t maxMessages)
      : sink(result, privacy, maxMessages, [this](const Event& e) { seen.push_back(e); }) {
    privacy.values = {"tok-1234"};
    // The secret is set and sealed after the sink exists; the sink holds privacy by reference, so
    // it scrubs with the sealed values.
    privacy.Seal();
  }
  Result result;
  Privacy privacy;
  std::vector<Event> seen;
  EventSink sink;
};

TEST(EventSinkTest, RecordsScrubbedEventsAndForwardsThem) {
  SinkFixture f(5);
  EXPECT_TRUE(f.sink.Emit(NewEvent("open", {}, "tok-1234")));
  EXPECT_TRUE(f.sink.Emit(NewEvent("message", "received", "text", R"({"token":"x","b":"tok-1234"})")));
  EXPECT_TRUE(f.sink.Emit(NewEvent("message", "sent", "text", "hi")));
  ASSERT_EQ(f.result.events.size(), 3u);
  ASSERT_EQ(f.result.messages.size(), 2u);
  EXPECT_EQ(f.result.events[0].type, "[REDACTED]");
  // The data is expected scrubbed both for the secret value and for the token field, with its keys
  // in sorted order.
  EXPECT_EQ(f.result.messages[0].data, R"({"b":"[REDACTED]","token":"[REDACTED]"})");
  // 28 is the length of the received data before scrubbing; the open event and the sent message
  // add nothing.
  EXPECT_EQ(f.result.bytes, 28);
  EXPECT_FALSE(f.result.events[0].at.empty());
  ASSERT_EQ(f.seen.size(), 3u);
  EXPECT_EQ(f.seen[1].data, f.result.messages[0].data);
  EXPECT_FALSE(f.result.limited);
}

TEST(EventSinkTest, MessageLimitKeepsTheLastMessageAndStops) {
  SinkFixture f(2);
  EXPECT_TRUE(f.sink.Emit(NewEvent("message", "received", "text", "1")));
  // With a limit of 2 the second message is kept but returns false; the third is refused by the
  // count check, leaving two messages.
  EXPECT_FALSE(f.sink.Emit(NewEvent("message", "received", "text", "2")));
  EXPECT_TRUE(f.result.limited);
  EXPECT_FALSE(f.sink.Emit(NewEvent("message", "received", "text", "3")));
  EXPECT_EQ(f.result.messages.size(), 2u);
}

TEST(EventSinkTest, ByteAndEventBoundsDropEvents) {
  SinkFixture bytes(100);
  // 4194304 bytes still fit; one more received byte is over the byte limit.
  EXPECT_TRUE(bytes.sink.Emit(NewEvent("message", "received", "text", std::string(4194304, 'a'))));
  EXPECT_FALSE(bytes.sink.Emit(NewEvent("message", "received", "text", "b")));
  EXPECT_TRUE(bytes.result.limited);
  EXPECT_EQ(bytes.result.messages.size(), 1u);

  SinkFixture events(1);  // at most 2 × 1 + 20 events
  // Open events are not messages, so only the 22-event bound stops them.
  for (int i = 0; i < 22; ++i) EXPECT_TRUE(events.sink.Emit(NewEvent("open")));
  EXPECT_FALSE(events.sink.Emit(NewEvent("open")));
  EXPECT_EQ(events.result.events.size(), 22u);
  EXPECT_TRUE(events.result.limited);
}

TEST(EventSinkTest, CanSendStopsAtTheSendLimits) {
  SinkFixture f(2);
  EXPECT_TRUE(f.sink.CanSend(10));
  // With nothing sent yet, 4194305 bytes alone exceed the sent-byte limit, and the refusal marks
  // the result limited.
  EXPECT_FALSE(f.sink.CanSend(4194305));
  EXPECT_TRUE(f.result.limited);

  SinkFixture counted(1);
  // One recorded sent message fills a limit of 1, so CanSend refuses the next.
  EXPECT_TRUE(counted.sink.Emit(NewEvent("message", "sent", "text", "a")));
  EXPECT_FALSE(counted.sink.CanSend(1));
}

TEST(EventSinkTest, StatusHeadersAndBodyAreScrubbed) {
  SinkFixture f(5);
  f.sink.SetStatus(401, "401 tok-1234");
  // Authorization is expected fully redacted by name, Www-Authenticate only where the secret value
  // appears.
  f.sink.SetHeaders({{"Www-Authenticate", {"Bearer tok-1234"}}, {"Authorization", {"x"}}}, false);
  f.sink.SetHeaders({{"X-Trailer", {"t"}}}, true);
  f.sink.SetBody("denied for tok-1234");
  EXPECT_EQ(f.result.statusText, "401 [REDACTED]");
  ASSERT_EQ(f.result.headers.size(), 2u);
  EXPECT_EQ(f.result.headers[0].value, "[REDACTED]");
  EXPECT_EQ(f.result.headers[1].value, "Bearer [REDACTED]");
  EXPECT_EQ(f.result.trailers.size(), 1u);
  EXPECT_EQ(f.result.body, "denied for [REDACTED]");
}

}  // namespace
}  // namespace corvane::protocols
