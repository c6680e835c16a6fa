#include "vault/vault.h"

#include <algorithm>

#include "base/encoding.h"
#include "base/fs.h"

namespace corvane::vault {

namespace {
constexpr size_t kMaxKeyBytes = 200;
constexpr size_t kMaxValueBytes = 4000;
constexpr size_t kMaxGitBytes = 4000;
constexpr uint64_t kMaxIndexBytes = 64ull << 20;

const std::string kRequestService(kRequestSecretsService);
const std::string kGitServiceName(kGitService);
}  // namespace

Json ToJson(const Entry& entry) {
  return Json{{"workspace", entry.workspace}, {"scope", entry.scope}, {"key", entry.key}};
}

std::string entryID(const std::string& workspace, const std::string& scope, const std::string& key) {
  std::string material = workspace;
  material += '\0';
  material += scope;
  material += '\0';
  material += key;
  return Sha256Hex(material);
}

Vault::Vault(std::shared_ptr<Backend> backend, std::string indexPath)
    : backend_(std::move(backend)), index_(std::move(indexPath)) {
  auto bytes = fs::ReadLimited(index_, kMaxIndexBytes);
  if (!bytes.ok()) return;
  auto decoded = DecodeJson(*bytes);
  if (!decoded.ok() || !decoded->is_array()) return;
  for (const Json& item : *decoded) {
    if (!item.is_object()) break;
    auto text = [&](const char* key) {
      auto it = item.find(key);
      return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    entries_.push_back({text("workspace"), text("scope"), text("key")});
  }
}

Status Vault::Set(const std::string& workspace, const std::string& scope, const std::string& key,
                  const std::string& value) {
  std::lock_guard lock(mu_);
  if (workspace.empty() || key.empty() || key.size() > kMaxKeyBytes || value.size() > kMaxValueBytes) {
    return Error("비밀값 이름은 200자, 값은 4000바이트까지 지원합니다");
  }
  if (Status stored = backend_->Set(kRequestService, entryID(workspace, scope, key), value); !stored.ok()) {
    return Error::Wrapf("운영체제 비밀값 저장소에 저장하지 못했습니다: %w", stored.error());
  }
  Entry entry{workspace, scope, key};
  if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) entries_.push_back(entry);
  return writeIndex();
}

// The index is small; it is rewritten whole through a temporary file and a rename.
Status Vault::writeIndex() {
  if (Status made = fs::MakeDirs(fs::Dir(index_), 0700); !made.ok()) return made;
  Json list = Json::array();
  for (const Entry& e : entries_) list.push_back(ToJson(e));
  std::string text = list.dump(2) + "\n";
  std::string temp = index_ + ".tmp";
  (void)fs::Remove(temp);
  if (Status written = fs::WriteNewFile(temp, text, 0600); !written.ok()) return written;
  if (Status renamed = fs::Rename(temp, index_); !renamed.ok()) {
    (void)fs::Remove(temp);
    return renamed;
  }
  return Ok();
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
  std::vector<std::string> scopes{""};
  if (!scope.empty()) scopes.push_back(scope);
  for (const std::string& current : scopes) {
    for (const Entry& e : entries_) {
      if (e.workspace != workspace || e.scope != current) continue;
      auto value = backend_->Get(kRequestService, entryID(e.workspace, e.scope, e.key));
      if (!value.ok()) {
        return Error::Wrap("비밀값 " + e.key + "를 읽지 못했습니다: " + value.error().message(), value.error());
      }
      values[e.key] = *value;
    }
  }
  return values;
}

Status Vault::SetGit(const std::string& repository, const std::string& username, const std::string& password) {
  std::lock_guard lock(mu_);
  // Members in the order password, username: the stored text is exactly this.
  std::string text = "{\"password\":" + Json(password).dump(-1, ' ', false, Json::error_handler_t::replace) +
                     ",\"username\":" + Json(username).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
  if (text.size() > kMaxGitBytes) return Error("Git 인증 정보가 너무 깁니다");
  return backend_->Set(kGitServiceName, entryID(repository, "", ""), text);
}

corvane::Result<GitCredentials> Vault::Git(const std::string& repository) {
  std::lock_guard lock(mu_);
  auto stored = backend_->Get(kGitServiceName, entryID(repository, "", ""));
  if (!stored.ok()) {
    if (IsNotFound(stored.error())) return GitCredentials{};
    return stored.error();
  }
  auto decoded = DecodeJson(*stored);
  if (!decoded.ok()) return decoded.error();
  if (!decoded->is_object()) return Error("Git 인증 정보 형식이 올바르지 않습니다");
  GitCredentials out;
  for (const auto& [key, value] : decoded->items()) {
    if (!value.is_string()) return Error("Git 인증 정보 형식이 올바르지 않습니다");
    if (key == "username") out.username = value.get<std::string>();
    if (key == "password") out.password = value.get<std::string>();
  }
  return out;
}

}  // namespace corvane::vault
