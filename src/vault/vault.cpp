/*
 * Maps each (workspace, scope, key) secret to one store item whose account name is EntryID's hash,
 * and keeps the list of known triples both in memory and in the index file. The constructor loads
 * the index once. Set writes the store first and then rewrites the whole index, while Names and
 * Values only consult the in-memory list and the store. Git credentials use a second service name
 * and never enter the index. Every public method holds mu_ for its whole body, store calls
 * included.
 */
#include "vault/vault.h"

#include <algorithm>

#include "base/encoding.h"
#include "base/json.h"

namespace corvane::vault {

namespace {
// Limits are byte counts, not characters: a key of 67 three-byte characters is 201 bytes and is
// refused.
constexpr size_t kMaxKeyBytes = 200;
constexpr size_t kMaxValueBytes = 4000;
// Applies to the encoded JSON text, quotes and escapes included, not to the password alone.
constexpr size_t kMaxGitBytes = 4000;

const std::string kRequestService(kRequestSecretsService);
const std::string kGitServiceName(kGitService);

const char* const kBadSecretMessage = "비밀값 이름은 200자, 값은 4000바이트까지 지원합니다";
const char* const kBadGitMessage = "Git 인증 정보 형식이 올바르지 않습니다";
}  // namespace

// The NUL separators keep apart triples that would concatenate alike: ("a","","b") hashes "a\0\0b"
// while ("a","b","") hashes "a\0b\0".
std::string EntryID(const std::string& workspace, const std::string& scope, const std::string& key) {
  std::string material = workspace;
  material += '\0';
  material += scope;
  material += '\0';
  material += key;
  return Sha256Hex(material);
}

// entries_ is initialised from index_, which works only because index_ is declared before entries_
// in the class.
Vault::Vault(std::shared_ptr<Backend> backend, std::string indexPath, std::map<std::string, std::string> fallback)
    : backend_(std::move(backend)),
      index_(std::move(indexPath)),
      entries_(ReadIndex(index_)),
      fallback_(std::move(fallback)) {}

Status Vault::Set(const std::string& workspace, const std::string& scope, const std::string& key,
                  const std::string& value) {
  std::lock_guard lock(mu_);
  // Checked before any store call, so a refused secret leaves both the store and the index
  // untouched; an empty value passes.
  if (workspace.empty() || key.empty() || key.size() > kMaxKeyBytes || value.size() > kMaxValueBytes) {
    return Error(kBadSecretMessage);
  }
  // The store is written first, so a refusal means the entry is never recorded. If the later index
  // write fails, the value stays stored and that error is returned.
  if (Status stored = backend_->Set(kRequestService, EntryID(workspace, scope, key), value); !stored.ok()) {
    return Error::Wrapf("운영체제 비밀값 저장소에 저장하지 못했습니다: %w", stored.error());
  }
  Entry entry{workspace, scope, key};
  // A triple already listed is not added twice, yet the index is rewritten either way.
  if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) entries_.push_back(std::move(entry));
  return WriteIndex(index_, entries_);
}

std::vector<Entry> Vault::Names(const std::string& workspace) {
  std::lock_guard lock(mu_);
  std::vector<Entry> out;
  for (const Entry& e : entries_) {
    if (e.workspace == workspace) out.push_back(e);
  }
  return out;
}

corvane::Result<std::map<std::string, std::string>> Vault::Values(const std::string& workspace,
                                                                  const std::string& scope) {
  std::lock_guard lock(mu_);
  std::map<std::string, std::string> values;
  // The workspace-wide pass over "" always runs first; an empty scope means a single pass.
  std::vector<std::string> scopes{""};
  if (!scope.empty()) scopes.push_back(scope);
  for (const std::string& current : scopes) {
    for (const Entry& e : entries_) {
      if (e.workspace != workspace || e.scope != current) continue;
      // Each matching entry costs one store read, made while the lock is held.
      auto value = backend_->Get(kRequestService, EntryID(e.workspace, e.scope, e.key));
      if (!value.ok()) {
        // A store that cannot answer is no reason to fail when the run brought the value itself.
        auto standIn = fallback_.find(e.key);
        if (standIn == fallback_.end()) {
          return Error::Wrapf("비밀값 " + e.key + "를 읽지 못했습니다: %w", value.error());
        }
        // Any failed read, NotFound included, takes the fallback; in the scope pass this also
        // overwrites a workspace-wide value of the same key.
        values[e.key] = standIn->second;
        continue;
      }
      values[e.key] = std::move(*value);
    }
    // Keys without a workspace-wide entry take their fallback value; the scope's entries,
    // read next, still win over it.
    if (current.empty()) values.insert(fallback_.begin(), fallback_.end());
  }
  return values;
}

Status Vault::SetGit(const std::string& repository, const std::string& username, const std::string& password) {
  std::lock_guard lock(mu_);
  // Json objects keep their keys sorted, so the text reads {"password":...,"username":...}.
  const std::string text = EncodeJson(Json{{"password", password}, {"username", username}});
  if (text.size() > kMaxGitBytes) return Error("Git 인증 정보가 너무 깁니다");
  return backend_->Set(kGitServiceName, EntryID(repository, "", ""), text);
}

corvane::Result<GitCredentials> Vault::Git(const std::string& repository) {
  std::lock_guard lock(mu_);
  auto stored = backend_->Get(kGitServiceName, EntryID(repository, "", ""));
  if (!stored.ok()) {
    // Only NotFound means nothing is stored; any other store error is returned as is, without
    // wrapping.
    if (IsNotFound(stored.error())) return GitCredentials{};
    return stored.error();
  }
  auto decoded = DecodeJson(*stored);
  if (!decoded.ok()) return decoded.error();
  if (!decoded->is_object()) return Error(kBadGitMessage);
  GitCredentials out;
  // Members other than username and password are skipped, but every member must still be a string
  // or the whole read fails.
  for (const auto& [member, value] : decoded->items()) {
    if (!value.is_string()) return Error(kBadGitMessage);
    if (member == "username") out.username = value.get<std::string>();
    if (member == "password") out.password = value.get<std::string>();
  }
  return out;
}

}  // namespace corvane::vault
