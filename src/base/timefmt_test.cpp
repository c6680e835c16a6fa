/*
 * Builds times from a calendar day plus an offset and checks the Nano form on the epoch, whole
 * seconds, fractions with trailing zeros, single and maximal nanoseconds, one nanosecond before
 * 1970 and a leap day. It also checks that the Fixed form keeps exactly the digits asked for and
 * cuts rather than rounds.
 */
#include "base/timefmt.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono;

SystemTime At(sys_days day, nanoseconds sinceMidnight) {
  // The day count plus the offset is a nanosecond duration, which duration_cast converts to the
  // clock's own tick type so that a SystemTime can be built from it.
  return SystemTime(duration_cast<SystemTime::duration>(day.time_since_epoch() + sinceMidnight));
}

TEST(TimeFormat, NanoDropsTrailingZerosAndUsesUTC) {
  const auto day = sys_days{year{2026} / 12 / 15};
  const auto clock = hours(3) + minutes(56) + seconds(28);
  const struct {
    SystemTime time;
    const char* text;
  } cases[] = {
      {SystemTime{}, "1970-01-01T00:00:00Z"},
      {At(day, clock), "2026-12-15T03:56:28Z"},
      {At(day, clock + nanoseconds(123400000)), "2026-12-15T03:56:28.1234Z"},
      {At(day, clock + nanoseconds(1)), "2026-12-15T03:56:28.000000001Z"},
      {At(day, clock + nanoseconds(999999999)), "2026-12-15T03:56:28.999999999Z"},
      {SystemTime{} - nanoseconds(1), "1969-12-31T23:59:59.999999999Z"},
      {At(sys_days{year{2024} / 2 / 29}, hours(23) + minutes(59) + seconds(59)), "2024-02-29T23:59:59Z"},
  };
  // Each case goes through FormatRFC3339Nano, so trailing fraction zeros must not show.
  for (const auto& c : cases) EXPECT_EQ(FormatRFC3339Nano(c.time), c.text);
}

TEST(TimeFormat, FixedKeepsExactlyTheDigitsAsked) {
  // 120000000 ns is 0.12 s, so 3 digits give "120" and 9 digits give "120000000".
  const auto t = At(sys_days{year{2026} / 1 / 2}, seconds(5) + nanoseconds(120000000));
  EXPECT_EQ(FormatRFC3339Fixed(t, 0), "2026-01-02T00:00:05Z");
  EXPECT_EQ(FormatRFC3339Fixed(t, 3), "2026-01-02T00:00:05.120Z");
  EXPECT_EQ(FormatRFC3339Fixed(t, 9), "2026-01-02T00:00:05.120000000Z");
  // 999999 ns is 0.000999999 s; its first three fraction digits are "000".
  EXPECT_EQ(FormatRFC3339Fixed(At(sys_days{year{2026} / 1 / 2}, nanoseconds(999999)), 3),
            "2026-01-02T00:00:00.000Z");  // cut, not rounded up into the next second
}

}  // namespace
}  // namespace corvane
