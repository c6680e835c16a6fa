// Vault: secret values in the credential store, one item per secret, with an index file that
// lists which secrets exist (the store cannot be listed). The index holds workspace ids,
// scopes and names, never a value. Git credentials live in the store too.
//
// Thread-safety: every operation holds one lock for its whole duration, so jobs and actions
// may call the vault concurrently.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "vault/backend.h"

namespace corvane::vault {

inline constexpr std::string_view kRequestSecretsService = "ZINT Corvane / request secrets";
inline constexpr std::string_view kGitService = "ZINT Corvane / data Git";

struct Entry {
  std::string workspace;
  std::string scope;  // "" for workspace-wide, else an environment id
  std::string key;
  bool operator==(const Entry&) const = default;
};
Json ToJson(const Entry& entry);

// The account name of an item: SHA-256 of workspace, NUL, scope, NUL, key in hexadecimal.
std::string entryID(const std::string& workspace, const std::string& scope, const std::string& key);

struct GitCredentials {
  std::string username;
  std::string password;
};

class Vault {
 public:
  // Reads the index; a missing or damaged file leaves the list empty (or as far as it read).
  Vault(std::shared_ptr<Backend> backend, std::string indexPath);

  Status Set(const std::string& workspace, const std::string& scope, const std::string& key,
             const std::string& value);
  std::vector<Entry> Names(const std::string& workspace);
  corvane::Result<std::map<std::string, std::string>> Values(const std::string& workspace, const std::string& scope);
  Status SetGit(const std::string& repository, const std::string& username, const std::string& password);
  corvane::Result<GitCredentials> Git(const std::string& repository);

 private:
  Status writeIndex();

  std::mutex mu_;
  std::shared_ptr<Backend> backend_;
  std::string index_;
  std::vector<Entry> entries_;
};

}  // namespace corvane::vault
