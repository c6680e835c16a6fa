#include "app/run_scopes.h"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

TEST(PrivateNames, CredentialWordsAndTokens) {
  for (const char* name :
       {"Authorization", "Proxy-Authorization", "cookie", "Set-Cookie", "password", "PASSWD", "secret", "api_key",
        "X-Api-Key", "x_api_key", "X-Auth-Token", "access_token", "refreshToken", "token"}) {
    EXPECT_TRUE(isPrivateName(name)) << name;
  }
  for (const char* name : {"Client-Secret", "clientsecret", "passphrase", "tokens", "user", "", "tok"}) {
    EXPECT_FALSE(isPrivateName(name)) << name;
  }
}

TEST(RunScopes, PrivateValuesAreBoundedByCountAndSize) {
  RunScopes scopes;
  scopes.addPrivate("");
  EXPECT_TRUE(scopes.privateValues.empty());
  for (int i = 0; i < 2000; ++i) scopes.addPrivate("value-" + std::to_string(i));
  scopes.addPrivate("value-7");  // known already: no change
  EXPECT_FALSE(scopes.privacyLimit);
  scopes.addPrivate("one-too-many");
  EXPECT_TRUE(scopes.privacyLimit);
  EXPECT_EQ(scopes.privateValues.size(), 2000u);

  RunScopes bytes;
  bytes.addPrivate(std::string(1048576 - 1, 'a'));
  bytes.addPrivate("b");
  EXPECT_FALSE(bytes.privacyLimit);
  bytes.addPrivate("c");
  EXPECT_TRUE(bytes.privacyLimit);

  RunScopes named;
  named.remember("user", "kim");
  named.remember("X-Api-Key", "k-123");
  named.remember("session_token", Json{{"nested", 1}});
  EXPECT_EQ(named.privateValues.size(), 2u);
  auto map = named.privateValueMap();
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.count("__zint_private_0") && map.count("__zint_private_1"));
}

}  // namespace
}  // namespace corvane::app
