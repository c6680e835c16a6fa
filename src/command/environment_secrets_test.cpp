/*
 * Tests EnvironmentSecrets on hand-built blocks: which variables are taken, how keys and values
 * are kept, and the size limits with their exact error text.
 */
#include "command/environment_secrets.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::command {
namespace {

using SecretMap = std::map<std::string, std::string>;

// Builds a null-terminated char* array pointing into the entries vector, which stays alive for the
// call.
Result<SecretMap> Read(std::vector<std::string> entries) {
  std::vector<char*> block;
  for (std::string& entry : entries) block.push_back(entry.data());
  block.push_back(nullptr);
  return EnvironmentSecrets(block.data());
}

TEST(EnvironmentSecrets, TakesThePrefixedVariablesWithKeysAsWritten) {
  // The value keeps everything after the first =, so a=b=c survives. Lowercase and
  // CORVANE_SECRETS_ prefixes are ignored, and an empty value is kept.
  auto secrets = Read({"PATH=/usr/bin", "CORVANE_SECRET_apiToken=a=b=c", "corvane_secret_lower=no",
                       "CORVANE_SECRET_EMPTY=", "CORVANE_SECRETS_X=no", "CORVANE_SECRET_한글=값"});
  ASSERT_TRUE(secrets.ok()) << secrets.error().message();
  EXPECT_EQ(*secrets, (SecretMap{{"apiToken", "a=b=c"}, {"EMPTY", ""}, {"한글", "값"}}));
}

TEST(EnvironmentSecrets, RefusesWhatTheVaultWouldRefuseNamingTheVariableOnly) {
  const std::string limits = ": 비밀값 이름은 200자, 값은 4000바이트까지 지원합니다";
  struct Case {
    std::string entry;
    std::string error;
  } cases[] = {
      {"CORVANE_SECRET_BIG=" + std::string(4001, 'v'), "환경 변수 CORVANE_SECRET_BIG" + limits},
      {"CORVANE_SECRET_=value", "환경 변수 CORVANE_SECRET_" + limits},
      {"CORVANE_SECRET_" + std::string(201, 'k') + "=v", "환경 변수 CORVANE_SECRET_" + std::string(201, 'k') + limits},
  };
  for (const Case& c : cases) {
    // Each bad entry follows a valid one, so the whole read fails instead of dropping only the bad
    // entry.
    auto secrets = Read({"CORVANE_SECRET_FINE=ok", c.entry});
    ASSERT_FALSE(secrets.ok()) << c.error;
    EXPECT_EQ(secrets.error().message(), c.error);
  }
  // The limits themselves are accepted.
  auto edge = Read({"CORVANE_SECRET_" + std::string(200, 'k') + "=" + std::string(4000, 'v')});
  ASSERT_TRUE(edge.ok());
  EXPECT_EQ(edge->begin()->second.size(), 4000u);
}

}  // namespace
}  // namespace corvane::command
