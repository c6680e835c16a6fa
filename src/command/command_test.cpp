/*
 * Checks Dispatch through string streams: what it declines, the help and version answers, and the
 * one-line error object written by PrintFailure.
 */
#include "command/command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/version.h"
#include "command/usage.h"

namespace corvane::command {
namespace {

struct Ran {
  Outcome outcome;
  std::string out, err;
};

// Runs Dispatch on a background context with empty input and captures both output streams.
Ran Call(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  Outcome o = Dispatch(Context::Background(), args, in, out, err);
  return {o, out.str(), err.str()};
}

TEST(Run, DeclinesWhatIsNoCommand) {
  // Matching is exact and case-sensitive, so "Help" and "RUN" decline just as a file path does,
  // and nothing is written to either stream.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-v"}, {"/tmp/file.yaml"}, {"Help"}, {"RUN"}}) {
    Ran r = Call(args);
    EXPECT_FALSE(r.outcome.handled) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Run, HelpIgnoresFurtherWords) {
  for (const char* word : {"help", "--help"}) {
    Ran r = Call({word, "x", "--nope"});
    EXPECT_TRUE(r.outcome.handled);
    EXPECT_EQ(r.outcome.exitCode, 0);
    EXPECT_EQ(r.out, kUsage);
    int lines = 0;
    // Counting line feeds pins the usage text at 14 lines, whatever words follow help.
    for (char c : r.out) lines += c == '\n';
    EXPECT_EQ(lines, 14);
  }
}

TEST(Run, VersionIsAnObjectWithNameAndVersion) {
  Ran r = Call({"--version"});
  EXPECT_TRUE(r.outcome.handled);
  EXPECT_EQ(r.outcome.exitCode, 0);
  auto parsed = DecodeJson(r.out);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, (Json{{"name", "Corvane"}, {"version", kVersion}}));
  // Pins the exact bytes: compact JSON, name before version, and the trailing line feed.
  EXPECT_EQ(r.out, "{\"name\":\"Corvane\",\"version\":\"" + std::string(kVersion) + "\"}\n");
}

TEST(Output, FailureWritesOneErrorObject) {
  std::ostringstream err;
  EXPECT_EQ(PrintFailure(err, Error("작업 폴더를 선택하세요")), 1);
  EXPECT_EQ(err.str(), "{\"error\":\"작업 폴더를 선택하세요\"}\n");
}

}  // namespace
}  // namespace corvane::command
