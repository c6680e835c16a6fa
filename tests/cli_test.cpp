// Drives the built executable through its command line.
#include <gtest/gtest.h>

#include <sstream>

#include "base/version.h"
#include "command/usage.h"
#include "support/run_process.h"

namespace corvane::testing {
namespace {

TEST(Cli, VersionIsExactlyOneLine) {
  ProcessResult r = RunProcess({Executable(), "--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "{\"name\":\"Corvane\",\"version\":\"" + std::string(kVersion) + "\"}\n");
  EXPECT_EQ(r.err, "");
}

TEST(Cli, HelpPrintsTheUsageWhateverFollows) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{Executable(), "help", "x", "y"}, {Executable(), "--help"}}) {
    ProcessResult r = RunProcess(args);
    EXPECT_EQ(r.exitCode, 0) << args[1];
    EXPECT_EQ(r.out, command::kUsage) << args[1];
    EXPECT_EQ(r.err, "") << args[1];
  }
}

// Arguments that name no command open the desktop window where there is a display; without
// one the program says what it can do and ends with the usage code.
TEST(Cli, WithoutACommandTheUsageGoesToStandardError) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{Executable()}, {Executable(), "-v"}, {Executable(), "/tmp/a.yaml"}}) {
    ProcessResult r = RunProcess(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Corvane native commands"), std::string::npos);
  }
}

// Every command-line call and script run starts this executable, so it must stay free of
// the heavy libraries: only the C++ runtime and the C library may be linked.
TEST(Cli, ExecutableLinksOnlyTheRuntime) {
  ProcessResult r = RunProcess({"/usr/bin/ldd", Executable()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  int libraries = 0;
  for (std::string line; std::getline(lines, line);) {
    std::string name = line.substr(line.find_first_not_of(" \t"));
    name = name.substr(0, name.find(' '));
    bool allowed = false;
    for (const char* prefix : {"linux-vdso", "libstdc++", "libm.", "libgcc_s", "libc.", "/lib64/ld-linux", "libasan",
                               "libubsan", "libdl.", "libpthread.", "librt."}) {
      allowed = allowed || name.rfind(prefix, 0) == 0;
    }
    EXPECT_TRUE(allowed) << line;
    ++libraries;
  }
  EXPECT_GT(libraries, 2);
}

}  // namespace
}  // namespace corvane::testing
