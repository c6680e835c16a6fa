/*
 * Tests FlagSet and the duration helpers through ParseRunLike, which defines a run-like set of
 * flags, parses the given words and copies every value, the leftover arguments, the error message
 * and the error stream text into a Parsed record. Table-driven cases cover the accepted forms,
 * where parsing stops, each failure message together with the usage list written beside it, and
 * durations that must survive a parse-then-format round trip unchanged.
 */
#include "command/flags.h"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane::command {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// One parse result held by value, so it outlives the FlagSet that owns the pointers the values
// came from.
struct Parsed {
  std::string data;
  std::string workspace;
  bool stop = false;
  int64_t iterations = 0;
  nanoseconds timeout{};
  std::vector<std::string> rest;
  std::string error;
  std::string stderrText;
};

// The defaults here (iterations 1, timeout 10 minutes, empty folders, false stop) are what the
// tests expect back when a flag is not given; error stays empty on success.
Parsed ParseRunLike(const std::vector<std::string>& args) {
  std::ostringstream err;
  FlagSet set("run", err);
  std::string* data = set.String("data-dir", "", "개인 기록/앱 연결 폴더");
  std::string* workspace = set.String("workspace", "", "작업공간 폴더");
  bool* stop = set.Bool("stop-on-failure", false, "첫 실패에서 중단");
  int64_t* iterations = set.Int("iterations", 1, "반복 횟수");
  nanoseconds* timeout = set.Duration("timeout", 10min, "명령 전체 제한 시간");
  Status status = set.Parse(args);
  // The set is local, so every pointer is dereferenced and Args() copied before the set is
  // destroyed on return.
  Parsed p{*data, *workspace, *stop, *iterations, *timeout, set.Args(), "", err.str()};
  if (!status.ok()) p.error = status.error().message();
  return p;
}

TEST(FlagSet, AcceptsTheConventionalForms) {
  // Trace: "-workspace" with one dash is accepted, "--data-dir=/d" uses the equals form,
  // "--stop-on-failure" stands alone, and "extra" is the first non-flag, so parsing stops there
  // and the later "--workspace ignored" lands in rest while workspace stays "ws".
  Parsed p = ParseRunLike({"-workspace", "ws", "--data-dir=/d", "--stop-on-failure", "--iterations", "3",
                           "--timeout=1h30m", "extra", "--workspace", "ignored"});
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.workspace, "ws");
  EXPECT_EQ(p.data, "/d");
  EXPECT_TRUE(p.stop);
  EXPECT_EQ(p.iterations, 3);
  // "1h30m" is 60 + 30 = 90 minutes.
  EXPECT_EQ(p.timeout, 90min);
  EXPECT_EQ(p.rest, (std::vector<std::string>{"extra", "--workspace", "ignored"}));
}

TEST(FlagSet, StopsAfterDoubleDashAndKeepsDefaults) {
  // The "--" itself is consumed and not kept in rest; the flag-looking word after it stays an
  // argument and the boolean keeps its default.
  Parsed p = ParseRunLike({"--", "--stop-on-failure"});
  EXPECT_EQ(p.error, "");
  EXPECT_FALSE(p.stop);
  EXPECT_EQ(p.iterations, 1);
  EXPECT_EQ(p.timeout, 10min);
  EXPECT_EQ(p.rest, std::vector<std::string>{"--stop-on-failure"});
}

TEST(FlagSet, BooleanValuesAfterEquals) {
  EXPECT_TRUE(ParseRunLike({"--stop-on-failure=true"}).stop);
  EXPECT_FALSE(ParseRunLike({"--stop-on-failure=false"}).stop);
  // A separate word after a boolean flag is not its value: it ends the flags.
  Parsed p = ParseRunLike({"--stop-on-failure", "false"});
  EXPECT_TRUE(p.stop);
  EXPECT_EQ(p.rest, std::vector<std::string>{"false"});
}

// After a flag that takes a value, the next word is its value even when it begins with a dash.
TEST(FlagSet, AValueMayStartWithADash) { EXPECT_EQ(ParseRunLike({"--workspace", "-odd"}).workspace, "-odd"); }

// Every failure, help included, must also write "Usage of run:" and the flag list; the expected
// lines show the layout: two spaces, name and type, newline, four spaces and a tab, help text,
// then "(default …)" only for a non-empty, non-false default, and no type word for a boolean.
TEST(FlagSet, ParseErrorsNameTheProblemAndListTheFlags) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--nope"}, "flag provided but not defined: -nope"},
      {{"--iterations", "x"}, "invalid value \"x\" for flag -iterations: parse error"},
      {{"--iterations", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -iterations: value out of range"},
      {{"--timeout", "10"}, "invalid value \"10\" for flag -timeout: parse error"},
      {{"--stop-on-failure=maybe"}, "invalid boolean value \"maybe\" for -stop-on-failure: parse error"},
      {{"--workspace"}, "flag needs an argument: -workspace"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-h"}, "flag: help requested"},
      {{"--help"}, "flag: help requested"},
  };
  // The overflow case has 20 digits, beyond the 19-digit int64 range; "10" for the duration fails
  // because only "0" may lack a unit; "---x" has three dashes and "-=x" an empty name.
  for (const Case& c : cases) {
    Parsed p = ParseRunLike(c.args);
    EXPECT_EQ(p.error, c.error) << c.args[0];
    EXPECT_NE(p.stderrText.find("Usage of run:\n"), std::string::npos) << c.args[0];
    EXPECT_NE(p.stderrText.find("  -data-dir string\n    \t개인 기록/앱 연결 폴더\n"), std::string::npos);
    EXPECT_NE(p.stderrText.find("  -iterations int\n    \t반복 횟수 (default 1)\n"), std::string::npos);
    EXPECT_NE(p.stderrText.find("  -timeout duration\n    \t명령 전체 제한 시간 (default 10m0s)\n"), std::string::npos);
    EXPECT_NE(p.stderrText.find("  -stop-on-failure\n    \t첫 실패에서 중단\n"), std::string::npos);
  }
}

// Round trips: ".5s" reads as 500ms and is written back in milliseconds, while "1h30m" gains a
// trailing "0s" once written.
TEST(Durations, ParseAndFormat) {
  struct Case {
    std::string text;
    nanoseconds value;
    std::string formatted;
  } cases[] = {
      {"0", 0ns, "0s"},
      {"300ms", 300ms, "300ms"},
      {"1h30m", 90min, "1h30m0s"},
      {"-1.5h", -90min, "-1h30m0s"},
      {"2h45m10.5s", 2h + 45min + 10500ms, "2h45m10.5s"},
      {"1us", 1us, "1\xC2\xB5s"},
      {"1.000000001s", 1000000001ns, "1.000000001s"},
      {".5s", 500ms, "500ms"},
  };
  for (const Case& c : cases) {
    auto d = ParseDuration(c.text);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().message();
    EXPECT_EQ(*d, c.value) << c.text;
    EXPECT_EQ(FormatDuration(*d), c.formatted) << c.text;
  }
  // "3000000h" is 3,000,000 × 3600 s = 1.08e19 ns, more than the int64 nanosecond maximum of about
  // 9.22e18, so it is rejected as invalid.
  struct Bad {
    std::string text;
    std::string message;
  } bad[] = {
      {"", "time: invalid duration \"\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"h", "time: invalid duration \"h\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
  };
  for (const Bad& b : bad) {
    auto d = ParseDuration(b.text);
    ASSERT_FALSE(d.ok()) << b.text;
    EXPECT_EQ(d.error().message(), b.message);
  }
}

}  // namespace
}  // namespace corvane::command

namespace corvane::command {
namespace {

// A list flag accepts all three spellings and keeps repeats in the order given; the same set is
// parsed a second time to check the missing-value error and that its usage line names the type
// "value".
TEST(FlagSet, AListFlagCollectsEveryUseInOrder) {
  std::ostringstream err;
  FlagSet set("run", err);
  std::vector<std::string>* vars = set.StringList("var", "KEY=VALUE");
  // "--var=b=2" splits at the first equals sign only, so the value is the whole "b=2".
  ASSERT_TRUE(set.Parse({"--var", "a=1", "--var=b=2", "-var", "a=3"}).ok());
  EXPECT_EQ(*vars, (std::vector<std::string>{"a=1", "b=2", "a=3"}));
  EXPECT_FALSE(set.Parse({"--var"}).ok());
  EXPECT_NE(err.str().find("flag needs an argument: -var"), std::string::npos);
  EXPECT_NE(err.str().find("  -var value\n"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace corvane::command
