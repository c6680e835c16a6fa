/*
 * Exercises Vault against an in-memory store, checking the index file's exact text and
 * permissions, how Values layers workspace-wide, scoped and fallback values, the size limits, how
 * damaged index files are read, how store and file-system failures surface, Git credential
 * encoding and concurrent Sets. The VaultTest fixture's RefusingBackend flags make reads or writes
 * fail on demand; other tests build a fresh folder and MemoryBackend per case. Opening a second
 * Vault on the same index path is how a test checks what reached the file.
 */
#include "vault/vault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/fs.h"
#include "testing/test_folder.h"

namespace corvane::vault {

// Defined in Entry's namespace, outside the anonymous one, so googletest finds it by
// argument-dependent lookup and prints entries as {workspace, scope, key} in failure messages.
void PrintTo(const Entry& entry, std::ostream* out) {
  *out << "{" << entry.workspace << ", " << entry.scope << ", " << entry.key << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using ValueMap = std::map<std::string, std::string>;

const std::string kRequestService(kRequestSecretsService);
const std::string kGitServiceName(kGitService);
// Must match the message Vault::Set returns for a refused name or value.
const std::string kLimitMessage = "비밀값 이름은 200자, 값은 4000바이트까지 지원합니다";

// An in-memory store that refuses reads or writes on demand, like a locked keychain.
class RefusingBackend : public MemoryBackend {
 public:
  // Read on every call, so setting one mid-test makes every later read or write fail with a plain
  // error, not NotFound.
  bool refuseGet = false;
  bool refuseSet = false;

  corvane::Result<std::string> Get(const std::string& service, const std::string& account) override {
    if (refuseGet) return Error("keyring is locked");
    return MemoryBackend::Get(service, account);
  }
  Status Set(const std::string& service, const std::string& account, const std::string& secret) override {
    if (refuseSet) return Error("keyring is locked");
    return MemoryBackend::Set(service, account, secret);
  }
};

// A read failure comes back as "<message>" text, so an equality check fails with the cause visible
// instead of stopping the test.
std::string ReadText(const std::string& path) {
  auto text = fs::ReadLimited(path, 1 << 20);
  return text.ok() ? *text : "<" + text.error().message() + ">";
}

// Lstat reports the path itself rather than a link target; the mask keeps permission and special
// bits, and 0 stands for a failed stat.
mode_t PermissionsOf(const std::string& path) {
  auto info = fs::Lstat(path);
  return info.ok() ? (info->mode & 07777) : 0;
}

std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Members are built in declaration order: the folder exists before index_ is derived from it, and
// vault_ comes last, built on an index path whose two parent folders do not exist yet, so every
// fixture vault starts with no entries.
class VaultTest : public ::testing::Test {
 protected:
  testing::TestFolder dir_;
  const std::string index_ = dir_.at("private/data/secret-index.json");
  std::shared_ptr<RefusingBackend> store_ = std::make_shared<RefusingBackend>();
  Vault vault_{store_, index_};
};

// The fixed digests pin both the hash input layout and the lower-case hex output; changing either
// would leave existing items under account names nothing asks for.
TEST(EntryIDTest, HashesTheTripleWithZeroSeparatorsInLowerCaseHex) {
  EXPECT_EQ(EntryID("ws-1", "env-1", "API_KEY"), "e77034e9384477555708d2e0f030c330014f1fe82e50d99827d3f60f3ba01213");
  EXPECT_EQ(EntryID("repo", "", ""), "e14785fb7d906837eb40ba7a97584a63c9cf3f56a07a0da306e5863faab57523");
  // The separators keep differently split triples apart.
  EXPECT_NE(EntryID("a", "", "b"), EntryID("a", "b", ""));
}

// The second Set replaces the item under the same account, and the duplicate check keeps one index
// entry.
TEST_F(VaultTest, SettingTwiceKeepsOneEntryAndTheSecondValue) {
  ASSERT_TRUE(vault_.Set("ws", "", "TOKEN", "first").ok());
  ASSERT_TRUE(vault_.Set("ws", "", "TOKEN", "second").ok());

  EXPECT_THAT(vault_.Names("ws"), ElementsAre(Entry{"ws", "", "TOKEN"}));
  auto values = vault_.Values("ws", "");
  ASSERT_TRUE(values.ok()) << values.error().message();
  EXPECT_EQ(*values, (ValueMap{{"TOKEN", "second"}}));

  // A new Vault reads the rewritten index back from disk.
  Vault reopened(store_, index_);
  EXPECT_THAT(reopened.Names("ws"), ElementsAre(Entry{"ws", "", "TOKEN"}));
}

TEST_F(VaultTest, IndexListsNamesWithoutValuesInAPrivateFileReplacedWhole) {
  ASSERT_TRUE(vault_.Set("ws-1", "env-1", "API_KEY", "s3cr3t-value").ok());
  ASSERT_TRUE(vault_.Set("ws-1", "", "비밀 \"키\"", "두번째-값").ok());

  const std::string text = ReadText(index_);
  // Entries appear in Set order, one field per line, with the quotes inside the key JSON-escaped.
  EXPECT_EQ(text,
            "[\n"
            "  {\n"
            "    \"workspace\": \"ws-1\",\n"
            "    \"scope\": \"env-1\",\n"
            "    \"key\": \"API_KEY\"\n"
            "  },\n"
            "  {\n"
            "    \"workspace\": \"ws-1\",\n"
            "    \"scope\": \"\",\n"
            "    \"key\": \"비밀 \\\"키\\\"\"\n"
            "  }\n"
            "]");
  EXPECT_THAT(text, Not(HasSubstr("s3cr3t-value")));
  EXPECT_THAT(text, Not(HasSubstr("두번째-값")));
  // The file is created 0600 and both folders WriteIndex had to make are 0700.
  EXPECT_EQ(PermissionsOf(index_), 0600u);
  EXPECT_EQ(PermissionsOf(dir_.at("private/data")), 0700u);
  EXPECT_EQ(PermissionsOf(dir_.at("private")), 0700u);
  EXPECT_FALSE(fs::Lstat(index_ + ".tmp").ok()) << "temporary file left behind";

  // A leftover temporary name, even a link planted elsewhere, is replaced, never written through.
  const std::string elsewhere = dir_.at("elsewhere.txt");
  ASSERT_TRUE(fs::WriteNewFile(elsewhere, "untouched").ok());
  // A link to another file is planted under the temporary name before the next Set.
  ASSERT_EQ(::symlink(elsewhere.c_str(), (index_ + ".tmp").c_str()), 0);
  ASSERT_TRUE(vault_.Set("ws-1", "", "THIRD", "3").ok());
  // WriteIndex removes the link and creates the temporary file exclusively, so the link's target
  // keeps its text.
  EXPECT_EQ(ReadText(elsewhere), "untouched");
  EXPECT_THAT(ReadText(index_), HasSubstr("\"key\": \"THIRD\""));
  EXPECT_FALSE(fs::Lstat(index_ + ".tmp").ok());
}

TEST_F(VaultTest, ValuesTakeWorkspaceWideSecretsThenTheEnvironmentsWhichWin) {
  // The environment's SHARED comes first in the index; it still wins over the workspace-wide one.
  ASSERT_TRUE(vault_.Set("ws", "prod", "SHARED", "prod-value").ok());
  ASSERT_TRUE(vault_.Set("ws", "", "SHARED", "ws-value").ok());
  ASSERT_TRUE(vault_.Set("ws", "", "ONLY_WS", "a").ok());
  ASSERT_TRUE(vault_.Set("ws", "prod", "ONLY_PROD", "b").ok());
  ASSERT_TRUE(vault_.Set("ws", "dev", "ONLY_DEV", "c").ok());
  ASSERT_TRUE(vault_.Set("other", "", "SHARED", "other-value").ok());

  struct Case {
    std::string scope;
    ValueMap want;
  };
  // For "dev" the prod SHARED entry is never read, so the workspace-wide value stays;
  // "unknown-env" runs a second pass that matches nothing, and "" runs only the first pass.
  const Case cases[] = {
      {"prod", {{"SHARED", "prod-value"}, {"ONLY_WS", "a"}, {"ONLY_PROD", "b"}}},
      {"dev", {{"SHARED", "ws-value"}, {"ONLY_WS", "a"}, {"ONLY_DEV", "c"}}},
      {"", {{"SHARED", "ws-value"}, {"ONLY_WS", "a"}}},
      {"unknown-env", {{"SHARED", "ws-value"}, {"ONLY_WS", "a"}}},
  };
  for (const Case& c : cases) {
    auto values = vault_.Values("ws", c.scope);
    ASSERT_TRUE(values.ok()) << c.scope << ": " << values.error().message();
    EXPECT_EQ(*values, c.want) << "scope " << c.scope;
  }

  // Names keeps Set order, so the scoped SHARED that was set first leads the list.
  EXPECT_THAT(vault_.Names("ws"),
              ElementsAre(Entry{"ws", "prod", "SHARED"}, Entry{"ws", "", "SHARED"}, Entry{"ws", "", "ONLY_WS"},
                          Entry{"ws", "prod", "ONLY_PROD"}, Entry{"ws", "dev", "ONLY_DEV"}));
  // A workspace with no entries gives an empty map, not an error.
  auto nobody = vault_.Values("nobody", "prod");
  ASSERT_TRUE(nobody.ok());
  EXPECT_TRUE(nobody->empty());
}

// Values a run brings along (a CI job's environment) fill the keys the vault has no entry for,
// and stand in for entries the store cannot read; stored values and environment scopes win.
TEST_F(VaultTest, FallbackValuesFillMissingKeysAndUnreadableEntries) {
  ASSERT_TRUE(vault_.Set("ws", "", "STORED", "from-store").ok());
  ASSERT_TRUE(vault_.Set("ws", "prod", "PROD_ONLY", "prod-store").ok());
  // withFallback reads the same index, so it lists STORED and PROD_ONLY.
  Vault withFallback(store_, index_, {{"STORED", "from-env"}, {"PROD_ONLY", "env-b"}, {"CI_TOKEN", "env-c"}});

  // Trace: the workspace-wide pass reads STORED from the store; the fallback insert adds
  // PROD_ONLY=env-b and CI_TOKEN but leaves STORED; the prod pass then overwrites PROD_ONLY with
  // prod-store.
  auto prod = withFallback.Values("ws", "prod");
  ASSERT_TRUE(prod.ok()) << prod.error().message();
  EXPECT_EQ(*prod, (ValueMap{{"STORED", "from-store"}, {"PROD_ONLY", "prod-store"}, {"CI_TOKEN", "env-c"}}));
  // This workspace has no entries, so the whole fallback map comes back.
  auto other = withFallback.Values("another-workspace", "");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(*other, (ValueMap{{"STORED", "from-env"}, {"PROD_ONLY", "env-b"}, {"CI_TOKEN", "env-c"}}));

  // No store to ask: every listed key has a stand-in, so the run goes on.
  store_->refuseGet = true;
  // Trace: STORED's read fails and takes from-env; the insert adds the rest; PROD_ONLY's prod read
  // fails and takes env-b again.
  auto locked = withFallback.Values("ws", "prod");
  ASSERT_TRUE(locked.ok()) << locked.error().message();
  EXPECT_EQ(*locked, (ValueMap{{"STORED", "from-env"}, {"PROD_ONLY", "env-b"}, {"CI_TOKEN", "env-c"}}));
  // A listed key without a stand-in still fails with the store's error.
  Vault partial(store_, index_, {{"CI_TOKEN", "env-c"}});
  auto failed = partial.Values("ws", "");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "비밀값 STORED를 읽지 못했습니다: keyring is locked");
  // Fallback values are never written to the store or the index.
  EXPECT_THAT(ReadText(index_), Not(HasSubstr("CI_TOKEN")));
}

TEST(VaultLimitsTest, RefusesBadNamesAndValuesBeforeStoringAnything) {
  struct Case {
    const char* name;
    std::string workspace;
    std::string key;
    std::string value;
    bool accepted;
  };
  // "가" is three UTF-8 bytes, so 66 of them make 198 bytes and 67 make 201, one over the limit.
  const Case cases[] = {
      {"key of 200 bytes", "ws", std::string(200, 'k'), "v", true},
      {"key of 201 bytes", "ws", std::string(201, 'k'), "v", false},
      {"Korean key of 66 characters, 198 bytes", "ws", Repeat("가", 66), "v", true},
      {"Korean key of 67 characters, 201 bytes", "ws", Repeat("가", 67), "v", false},
      {"empty key", "ws", "", "v", false},
      {"empty workspace", "", "KEY", "v", false},
      {"value of 4000 bytes", "ws", "KEY", std::string(4000, 'v'), true},
      {"value of 4001 bytes", "ws", "KEY", std::string(4001, 'v'), false},
      {"empty value", "ws", "KEY", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and store, so a refused case sees nothing left by earlier
    // ones.
    testing::TestFolder dir;
    auto store = std::make_shared<MemoryBackend>();
    Vault vault(store, dir.at("secret-index.json"));

    Status set = vault.Set(c.workspace, "env", c.key, c.value);
    // The store is queried directly, past the vault, to show whether Set reached it.
    auto stored = store->Get(kRequestService, EntryID(c.workspace, "env", c.key));
    if (c.accepted) {
      ASSERT_TRUE(set.ok()) << set.error().message();
      ASSERT_TRUE(stored.ok());
      EXPECT_EQ(*stored, c.value);
      auto values = vault.Values(c.workspace, "env");
      ASSERT_TRUE(values.ok());
      EXPECT_EQ(*values, (ValueMap{{c.key, c.value}}));
    } else {
      ASSERT_FALSE(set.ok());
      EXPECT_EQ(set.error().message(), kLimitMessage);
      ASSERT_FALSE(stored.ok());
      EXPECT_TRUE(IsNotFound(stored.error()));
      EXPECT_TRUE(vault.Names(c.workspace).empty());
      // A refused Set must not even create the index file.
      EXPECT_FALSE(fs::Lstat(dir.at("secret-index.json")).ok()) << "index written for a refused secret";
    }
  }
}

TEST(VaultIndexTest, DamagedIndexKeepsTheEntriesBeforeTheDamage) {
  const std::string a = R"({"workspace":"w","scope":"","key":"A"})";
  const std::string b = R"({"workspace":"w","scope":"e","key":"B"})";
  struct Case {
    const char* name;
    std::string text;
    std::vector<Entry> want;
  };
  const std::vector<Entry> onlyA{{"w", "", "A"}};
  const std::vector<Entry> both{{"w", "", "A"}, {"w", "e", "B"}};
  // Traces through IndexReader: a top-level object or null is refused at depth 0; 7 and [] are
  // refused at depth 1; a number under "key" is refused at depth 2; an entry without a key fails
  // when it closes. An entry is kept once its object closes, so B survives a missing "]" and
  // trailing text, while unknown members are skipped at any depth.
  const Case cases[] = {
      {"not JSON", "secret-index", {}},
      {"empty file", "", {}},
      {"null", "null", {}},
      {"one entry instead of a list", a, {}},
      {"cut off inside the second entry", "[" + a + R"(,{"workspace":"w","sc)", onlyA},
      {"cut off after the second entry", "[" + a + "," + b, both},
      {"an element that is not an object", "[" + a + ",7," + b + "]", onlyA},
      {"a list inside the list", "[" + a + ",[]," + b + "]", onlyA},
      {"a field that is not a string", "[" + a + R"(,{"workspace":"w","scope":"","key":5},)" + b + "]", onlyA},
      {"an entry without a key", "[" + a + R"(,{"workspace":"w","scope":""},)" + b + "]", onlyA},
      {"text after a complete list", "[" + a + "," + b + "] trailing", both},
      {"members it does not know",
       R"([{"note":{"key":[1,{"key":"x"}]},"workspace":"w","n":null,"scope":"","key":"A"},)" + b + "]", both},
      {"missing scope means workspace-wide", R"([{"workspace":"w","key":"A"}])", onlyA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestFolder dir;
    ASSERT_TRUE(fs::WriteNewFile(dir.at("secret-index.json"), c.text).ok());
    Vault vault(std::make_shared<MemoryBackend>(), dir.at("secret-index.json"));
    // Names("w") returns what ReadIndex kept, in file order.
    EXPECT_EQ(vault.Names("w"), c.want);
  }

  // The next Set writes a clean index with what was read plus the new entry.
  testing::TestFolder dir;
  const std::string index = dir.at("secret-index.json");
  // The file is cut inside the second entry, so only A is readable.
  ASSERT_TRUE(fs::WriteNewFile(index, "[" + a + R"(,{"workspace":"w","sc)").ok());
  auto store = std::make_shared<MemoryBackend>();
  // The Set rewrites the index from the in-memory list, A plus B, replacing the torn text.
  ASSERT_TRUE(Vault(store, index).Set("w", "e", "B", "b").ok());
  EXPECT_EQ(Vault(store, index).Names("w"), both);

  testing::TestFolder empty;
  // A path that does not exist gives an empty list, not an error.
  EXPECT_TRUE(Vault(store, empty.at("missing.json")).Names("w").empty());
}

TEST_F(VaultTest, StoreFailuresCarryTheirCause) {
  ASSERT_TRUE(vault_.Set("ws", "", "API_KEY", "v").ok());
  const std::string indexBefore = ReadText(index_);

  store_->refuseGet = true;
  auto values = vault_.Values("ws", "");
  ASSERT_FALSE(values.ok());
  // The message names the failing key, and the store's own error is kept as the cause.
  EXPECT_EQ(values.error().message(), "비밀값 API_KEY를 읽지 못했습니다: keyring is locked");
  ASSERT_NE(values.error().cause(), nullptr);
  EXPECT_EQ(values.error().cause()->message(), "keyring is locked");

  store_->refuseGet = false;
  store_->refuseSet = true;
  // The store refuses the write, so Set returns before the entry is added or the index rewritten.
  Status set = vault_.Set("ws", "", "NEW_KEY", "v");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().message(), "운영체제 비밀값 저장소에 저장하지 못했습니다: keyring is locked");
  ASSERT_NE(set.error().cause(), nullptr);
  EXPECT_EQ(set.error().cause()->message(), "keyring is locked");
  // A refused value is not recorded.
  EXPECT_THAT(vault_.Names("ws"), ElementsAre(Entry{"ws", "", "API_KEY"}));
  EXPECT_EQ(ReadText(index_), indexBefore);
}

TEST(VaultIndexTest, IndexWriteFailureComesBackAfterTheValueIsStored) {
  testing::TestFolder dir;
  // A regular file where a folder should be makes WriteIndex's folder creation fail with ENOTDIR.
  ASSERT_TRUE(fs::WriteNewFile(dir.at("file"), "not a folder").ok());
  auto store = std::make_shared<MemoryBackend>();
  Vault vault(store, dir.at("file/secret-index.json"));

  Status set = vault.Set("ws", "", "KEY", "value");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().sysErrno(), ENOTDIR) << set.error().message();
  // Set writes the store before the index, so the value is there even though the call failed.
  auto stored = store->Get(kRequestService, EntryID("ws", "", "KEY"));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, "value");
}

TEST_F(VaultTest, GitCredentialsRoundTripAsPasswordThenUsernameJson) {
  // Nothing is stored yet: empty texts and ok, not NotFound.
  auto none = vault_.Git("repo");
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_EQ(none->username, "");
  EXPECT_EQ(none->password, "");

  ASSERT_TRUE(vault_.SetGit("repo", "김철수", "p\"w\\ä").ok());
  auto git = vault_.Git("repo");
  ASSERT_TRUE(git.ok()) << git.error().message();
  EXPECT_EQ(git->username, "김철수");
  EXPECT_EQ(git->password, "p\"w\\ä");
  auto stored = store_->Get(kGitServiceName, EntryID("repo", "", ""));
  ASSERT_TRUE(stored.ok());
  // The stored text is JSON with sorted keys, the quote and backslash escaped and ä kept as raw
  // UTF-8.
  EXPECT_EQ(*stored, R"({"password":"p\"w\\ä","username":"김철수"})");
  // Set was never called on vault_, so the index file must still be absent after SetGit.
  EXPECT_FALSE(fs::Lstat(index_).ok()) << "git credentials do not belong in the index";

  auto other = vault_.Git("other-repo");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->username, "");

  // {"password":"","username":"u"} is 30 bytes, so 3,970 password bytes reach the limit exactly.
  EXPECT_TRUE(vault_.SetGit("long", "u", std::string(3970, 'p')).ok());
  // 3971 password bytes make the text 4001 bytes, one over; the refusal comes before any store
  // call.
  Status tooLong = vault_.SetGit("longer", "u", std::string(3971, 'p'));
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.error().message(), "Git 인증 정보가 너무 깁니다");
  EXPECT_TRUE(IsNotFound(store_->Get(kGitServiceName, EntryID("longer", "", "")).error()));
}

TEST_F(VaultTest, GitReportsStoreAndDecodingFailures) {
  // Three payloads reach the three Git failure paths: a decode error, a value that is not an
  // object, and a member that is not a string.
  for (const std::string bad : {"not json", R"(["a"])", R"({"username":1,"password":"p"})"}) {
    ASSERT_TRUE(store_->Set(kGitServiceName, EntryID("bad", "", ""), bad).ok());
    EXPECT_FALSE(vault_.Git("bad").ok()) << bad;
  }

  store_->refuseGet = true;
  auto locked = vault_.Git("repo");
  // Only NotFound means nothing stored; the locked read surfaces the store's own message
  // unwrapped.
  ASSERT_FALSE(locked.ok()) << "a refused read is not \"nothing stored\"";
  EXPECT_EQ(locked.error().message(), "keyring is locked");

  // refuseGet stays on, but SetGit never reads, so the failure is the write's, returned unwrapped.
  store_->refuseSet = true;
  Status set = vault_.SetGit("repo", "u", "p");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().message(), "keyring is locked");
}

// Four threads times ten distinct keys make 40 Sets; each one rewrites the index under the vault's
// lock, so no rewrite can drop another thread's entry.
TEST_F(VaultTest, ConcurrentSetsAllReachTheIndex) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
        EXPECT_TRUE(vault_.Set("ws", "", key, key + "-value").ok());
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // A fresh Vault counts what actually reached the file.
  EXPECT_EQ(Vault(store_, index_).Names("ws").size(), 40u);
  auto values = vault_.Values("ws", "");
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(values->size(), 40u);
  EXPECT_EQ(values->at("K3_9"), "K3_9-value");
}

}  // namespace
}  // namespace corvane::vault
