// Vault: secret values in the credential store, one item per secret, with an index file that
// lists which secrets exist (the store cannot be listed). The index holds workspace ids,
// scopes and names, never a value. Git credentials live in the store too. Items are never
// deleted: an entry stays once recorded, and an empty value is stored as an empty secret.
//
// Thread-safety: every operation holds one lock for its whole duration, store calls and the
// index rewrite included, so jobs and actions may call the vault concurrently.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/backend.h"
#include "vault/index_file.h"

namespace corvane::vault {

inline constexpr std::string_view kRequestSecretsService = "ZINT Corvane / request secrets";
inline constexpr std::string_view kGitService = "ZINT Corvane / data Git";

// The account name of an item: SHA-256 of workspace, NUL, scope, NUL, key in lower-case
// hexadecimal, so account names reveal neither the workspace nor the secret's name.
std::string EntryID(const std::string& workspace, const std::string& scope, const std::string& key);

struct GitCredentials {
  std::string username;
  std::string password;
};

class Vault {
 public:
  // Reads the index; a missing or damaged file leaves the list empty (or as far as it read).
  // Fallback values (key -> value) stand in as workspace-wide secrets of every workspace for
  // keys the index does not list, and for listed keys whose item the store cannot read: a
  // CI job passes its secrets this way when it has no credential store.
  Vault(std::shared_ptr<Backend> backend, std::string indexPath, std::map<std::string, std::string> fallback = {});

  // Stores the value and records (workspace, scope, key) in the index, which is rewritten
  // even when the entry was there already.
  Status Set(const std::string& workspace, const std::string& scope, const std::string& key, const std::string& value);
  // The workspace's entries in index order, without values.
  std::vector<Entry> Names(const std::string& workspace);
  // Workspace-wide values (fallback values included), then the scope's, which win on equal keys.
  corvane::Result<std::map<std::string, std::string>> Values(const std::string& workspace, const std::string& scope);
  Status SetGit(const std::string& repository, const std::string& username, const std::string& password);
  // Empty texts and no error when nothing is stored for the repository.
  corvane::Result<GitCredentials> Git(const std::string& repository);

 private:
  std::mutex mu_;
  std::shared_ptr<Backend> backend_;
  std::string index_;
  std::vector<Entry> entries_;
  const std::map<std::string, std::string> fallback_;
};

}  // namespace corvane::vault
