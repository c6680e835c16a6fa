/*
 * Writes a time as RFC 3339 text in UTC. SplitTime splits the time into seconds and nanoseconds,
 * gmtime_r turns the seconds into calendar fields, and the nanoseconds become a nine-digit
 * fraction that is cut to the number of digits asked for. The Nano form keeps up to nine digits
 * and drops trailing zeros, while the Fixed form keeps the count given.
 */
#include "base/timefmt.h"

#include <cstdio>
#include <ctime>

namespace corvane {
namespace {

// Splits a time into whole seconds (rounded down, also before 1970) and nanoseconds.
void SplitTime(SystemTime t, std::time_t& seconds, long& nanos) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  // floor rather than truncation: one nanosecond before 1970 gives -1 second and 999999999
  // nanoseconds, so it reads 23:59:59.999999999 of the day before, not a negative fraction.
  auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  seconds = static_cast<std::time_t>(whole.count());
  // This leaves nanos in 0 to 999999999, which fits the nine-digit field below.
  nanos = static_cast<long>((sinceEpoch - whole).count());
}

std::string FormatWithFraction(SystemTime t, int digits, bool dropTrailingZeros) {
  std::time_t seconds;
  long nanos;
  SplitTime(t, seconds, nanos);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buffer, static_cast<size_t>(n));
  if (digits > 0) {
    char fraction[16];
    // The fraction is zero-padded to nine digits: 1 ns prints "000000001" and 123400000 prints
    // "123400000".
    std::snprintf(fraction, sizeof fraction, "%09ld", nanos);
    // Keeping a prefix cuts rather than rounds: 999999 ns with 3 digits keeps "000".
    std::string_view kept(fraction, static_cast<size_t>(digits));
    if (dropTrailingZeros) {
      while (!kept.empty() && kept.back() == '0') kept.remove_suffix(1);
    }
    // When every digit was a zero and was dropped, the '.' is left out too, giving "...:28Z".
    if (!kept.empty()) {
      out += '.';
      out += kept;
    }
  }
  out += 'Z';
  return out;
}

}  // namespace

std::string FormatRFC3339Nano(SystemTime t) { return FormatWithFraction(t, 9, true); }

std::string FormatRFC3339Fixed(SystemTime t, int fractionDigits) {
  // Out-of-range counts are clamped to 0 or 9, and 0 gives no fraction.
  if (fractionDigits < 0) fractionDigits = 0;
  if (fractionDigits > 9) fractionDigits = 9;
  return FormatWithFraction(t, fractionDigits, false);
}

}  // namespace corvane
