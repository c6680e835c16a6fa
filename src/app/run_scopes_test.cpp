/*
 * Checks which names count as private and the count and byte limits on a run's private values.
 */
#include "app/run_scopes.h"

#include <gtest/gtest.h>

#include "base/redaction.h"

namespace corvane::app {
namespace {

TEST(PrivateNames, CredentialWordsAndTokens) {
  for (const char* name :
       {"Authorization", "Proxy-Authorization", "cookie", "Set-Cookie", "password", "PASSWD", "secret", "api_key",
        "X-Api-Key", "x_api_key", "X-Auth-Token", "access_token", "refreshToken", "token"}) {
    EXPECT_TRUE(IsPrivateName(name)) << name;
  }
  // Near misses, such as a plural, a longer compound, a prefix or an empty name, are not private.
  for (const char* name : {"Client-Secret", "clientsecret", "passphrase", "tokens", "user", "", "tok"}) {
    EXPECT_FALSE(IsPrivateName(name)) << name;
  }
}

TEST(RunScopes, PrivateValuesAreBoundedByCountAndSize) {
  RunScopes scopes;
  scopes.AddPrivate("");
  EXPECT_TRUE(scopes.privateValues.empty());
  // Exactly 2000 distinct values fill the count limit without setting the flag.
  for (int i = 0; i < 2000; ++i) scopes.AddPrivate("value-" + std::to_string(i));
  // A duplicate is ignored before the limit check.
  scopes.AddPrivate("value-7");  // known already: no change
  EXPECT_FALSE(scopes.privacyLimit);
  scopes.AddPrivate("one-too-many");
  EXPECT_TRUE(scopes.privacyLimit);
  EXPECT_EQ(scopes.privateValues.size(), 2000u);

  RunScopes bytes;
  // 1 MiB minus one byte plus "b" reaches the byte limit exactly; "c" goes over it.
  bytes.AddPrivate(std::string(1048576 - 1, 'a'));
  bytes.AddPrivate("b");
  EXPECT_FALSE(bytes.privacyLimit);
  bytes.AddPrivate("c");
  EXPECT_TRUE(bytes.privacyLimit);

  RunScopes named;
  // "user" is not private; the object value of "session_token" is stored as its JSON text, which
  // makes two values.
  named.Remember("user", "kim");
  named.Remember("X-Api-Key", "k-123");
  named.Remember("session_token", Json{{"nested", 1}});
  EXPECT_EQ(named.privateValues.size(), 2u);
  auto map = named.PrivateValueMap();
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.count("__zint_private_0") && map.count("__zint_private_1"));
}

}  // namespace
}  // namespace corvane::app
