/*
 * Tests the path helpers: PrivateRoot against combinations of its environment variables,
 * RunDataDir's key against cleaned absolute paths, and OwnExecutable against the test binary
 * itself. ScopedEnv sets variables for one case and puts them back when it goes out of scope.
 */
#include "command/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "base/encoding.h"

namespace corvane::command {
namespace {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  void Set(const char* name, std::optional<std::string> value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // Restores in reverse order, so a variable set twice ends at the value it had before the first
  // Set.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An empty CORVANE_USER_DATA counts as unset, HOME/.config is used without XDG_CONFIG_HOME, and a
// relative XDG_CONFIG_HOME or no HOME at all gives an empty root.
TEST(PrivateRoot, FollowsTheEnvironment) {
  struct Case {
    std::optional<std::string> userData, xdg, home;
    std::string want;
  } cases[] = {
      {"/data/me", "/x", "/h", "/data/me"},
      {"", "/x/conf", "/h", "/x/conf/Corvane"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/Corvane"},
      {std::nullopt, "relative/conf", "/home/u", ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.Set("CORVANE_USER_DATA", c.userData);
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    EXPECT_EQ(PrivateRoot(), c.want);
  }
}

// A trailing slash and a .. segment clean to the same path, so a and b share a folder; the key is
// the first 16 hex digits of the full digest.
TEST(RunDataDir, KeysEachWorkspaceByItsCleanAbsolutePath) {
  auto a = RunDataDir("/data", "/work/ws/");
  auto b = RunDataDir("/data", "/work/other/../ws");
  auto c = RunDataDir("/data", "/work/ws2");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  std::string digest = Sha256Hex("/work/ws");
  EXPECT_EQ(*a, "/data/cli/" + digest.substr(0, 16));
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
}

TEST(OwnExecutable, IsAbsolute) {
  std::string self = OwnExecutable();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  EXPECT_NE(self.find("command_tests"), std::string::npos);
}

}  // namespace
}  // namespace corvane::command
