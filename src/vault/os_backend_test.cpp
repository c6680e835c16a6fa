// Tests against the real credential store (the Secret Service). They write items, so they run
// only inside the private keyring that tests/support/with-keyring sets up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "testing/test_folder.h"
#include "vault/backend.h"
#include "vault/vault.h"

namespace corvane::vault {
namespace {

// The backend takes std::string service names, so the string_view constants are copied once into
// strings here.
const std::string kRequestService(kRequestSecretsService);
const std::string kGitServiceName(kGitService);

// Registered as a global environment, this check runs before any test; its failed assertion fails
// the run when CORVANE_PRIVATE_KEYRING is unset, so the tests are not run against a user's own
// keyring.
class PrivateKeyringCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(std::getenv("CORVANE_PRIVATE_KEYRING"), nullptr)
        << "these tests write to the credential store; run them through tests/support/with-keyring";
  }
};
::testing::Environment* const kPrivateKeyringCheck = ::testing::AddGlobalTestEnvironment(new PrivateKeyringCheck);

// With the three-byte UTF-8 character "가", 1333 repetitions give 3999 bytes.
std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(OSBackendTest, GetReturnsExactlyWhatSetStored) {
  struct Case {
    const char* name;
    std::string secret;
  };
  // Each case name doubles as the account name, so every case gets its own item. The zero-byte
  // case passes an explicit length of 18 because building it from the literal alone would stop at
  // the NUL.
  const Case cases[] = {
      {"ascii", "s3cr3t"},
      {"korean", "비밀번호 🔑 값"},
      {"4000 bytes", Repeat("가", 1333) + "x"},
      {"empty", ""},
      {"control bytes and a zero byte", std::string("line\nbreak\ttab\0end", 18)},
      {"bytes that are not UTF-8", "\xff\xfe\x80"},
  };
  auto store = NewOSBackend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->Set(kRequestService, c.name, c.secret).ok());
    auto got = store->Get(kRequestService, c.name);
    ASSERT_TRUE(got.ok()) << got.error().message();
    // The comparison covers the whole std::string, so an embedded zero byte or bytes that are not
    // UTF-8 must come back with the exact length.
    EXPECT_EQ(*got, c.secret);
  }
  // 1333 three-byte characters plus one ASCII byte put this case exactly at the vault's value
  // limit.
  ASSERT_EQ(cases[2].secret.size(), 4000u);

  // A second Set replaces the item rather than adding a rival one.
  ASSERT_TRUE(store->Set(kRequestService, "ascii", "replaced").ok());
  auto replaced = store->Get(kRequestService, "ascii");
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(*replaced, "replaced");
}

TEST(OSBackendTest, ItemsAreAddressedByServiceAndAccountAndMissingOnesAreNotFound) {
  auto store = NewOSBackend();
  // A lookup with no matching item must come back as NotFound, not as an empty value or a generic
  // error.
  auto missing = store->Get(kRequestService, "never-stored");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotFound(missing.error())) << missing.error().message();

  // The same account under two services: the delete must match on both attributes and leave the
  // other item alone.
  ASSERT_TRUE(store->Set(kRequestService, "shared-account", "request secret").ok());
  ASSERT_TRUE(store->Set(kGitServiceName, "shared-account", "git secret").ok());
  ASSERT_TRUE(store->Delete(kRequestService, "shared-account").ok());

  auto deleted = store->Get(kRequestService, "shared-account");
  ASSERT_FALSE(deleted.ok());
  EXPECT_TRUE(IsNotFound(deleted.error())) << deleted.error().message();
  auto kept = store->Get(kGitServiceName, "shared-account");
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_EQ(*kept, "git secret");

  // A clear that removes nothing reports false, which Delete turns into NotFound.
  Status again = store->Delete(kRequestService, "shared-account");
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(IsNotFound(again.error())) << again.error().message();
}

TEST(OSVaultTest, SecretsAndGitCredentialsLiveInTheStore) {
  testing::TestFolder dir;
  const std::string index = dir.at("secret-index.json");
  const std::string korean = "토큰-값-🔐";
  // 3999 plus one byte is 4000, the largest value Set accepts.
  const std::string large = std::string(3999, 'v') + "!";
  {
    // The first vault is destroyed at the end of this block, so the second one learns only from
    // the index file and the store.
    Vault vault(NewOSBackend(), index);
    ASSERT_TRUE(vault.Set("ws", "", "KOREAN", korean).ok());
    ASSERT_TRUE(vault.Set("ws", "prod", "LARGE", large).ok());
    ASSERT_TRUE(vault.Set("ws", "prod", "KOREAN", "prod-value").ok());

    // Nothing is stored for the repository yet, so Git answers with empty texts and no error.
    auto none = vault.Git("https://example.invalid/repo.git");
    ASSERT_TRUE(none.ok()) << none.error().message();
    EXPECT_EQ(none->username, "");
    EXPECT_EQ(none->password, "");
    // The quote in the password forces escaping in the stored JSON text.
    ASSERT_TRUE(vault.SetGit("https://example.invalid/repo.git", "사용자", "p\"ass").ok());
  }

  // A new vault and a new connection read everything back from the store and the index.
  auto store = NewOSBackend();
  Vault vault(store, index);
  auto workspaceWide = vault.Values("ws", "");
  ASSERT_TRUE(workspaceWide.ok()) << workspaceWide.error().message();
  EXPECT_EQ(*workspaceWide, (std::map<std::string, std::string>{{"KOREAN", korean}}));
  auto prod = vault.Values("ws", "prod");
  ASSERT_TRUE(prod.ok()) << prod.error().message();
  EXPECT_EQ(*prod, (std::map<std::string, std::string>{{"KOREAN", "prod-value"}, {"LARGE", large}}));

  auto git = vault.Git("https://example.invalid/repo.git");
  ASSERT_TRUE(git.ok()) << git.error().message();
  EXPECT_EQ(git->username, "사용자");
  EXPECT_EQ(git->password, "p\"ass");
  // Reading the item directly shows the stored form: JSON with password before username.
  auto item = store->Get(kGitServiceName, EntryID("https://example.invalid/repo.git", "", ""));
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(*item, R"({"password":"p\"ass","username":"사용자"})");

  // An item the index lists but the store lost is a read failure, named by its key.
  ASSERT_TRUE(store->Delete(kRequestService, EntryID("ws", "prod", "LARGE")).ok());
  // This vault has no fallback values, so the lost item fails the whole read.
  auto lost = vault.Values("ws", "prod");
  ASSERT_FALSE(lost.ok());
  EXPECT_THAT(lost.error().message(), ::testing::StartsWith("비밀값 LARGE를 읽지 못했습니다: "));
}

// Runs in a fresh child process so that the store connection is made with a bus that is not there.
TEST(OSVaultDeathTest, AnUnreachableStoreIsAFailureNotAnEmptyAnswer) {
  // The threadsafe style re-runs the test binary for the child, so the changed bus address affects
  // only the child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child succeeds with exit code 0 only when Git failed with an error other than NotFound and
  // Set's message starts with the store-failure prefix; std::_Exit ends it without destructors or
  // atexit handlers, and both results go to stderr to explain a failure.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-bus", 1);
        Vault vault(NewOSBackend(), "/nonexistent/corvane/secret-index.json");
        auto git = vault.Git("repo");
        Status set = vault.Set("ws", "", "KEY", "value");
        const std::string setMessage = set.ok() ? "ok" : set.error().message();
        std::fprintf(stderr, "git: %s\nset: %s\n", git.ok() ? "ok" : git.error().message().c_str(), setMessage.c_str());
        const bool gitFailed = !git.ok() && !IsNotFound(git.error());
        const bool setWrapped = setMessage.rfind("운영체제 비밀값 저장소에 저장하지 못했습니다: ", 0) == 0;
        std::_Exit(gitFailed && setWrapped ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::vault
