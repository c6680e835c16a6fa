/*
 * Gives the vault's not-found error its code and implements MemoryBackend as a mutex-guarded map
 * keyed by (service, account); Get and Delete report a missing item with that error.
 */
#include "vault/backend.h"

namespace corvane::vault {

bool IsNotFound(const Error& error) { return error.code() == kNotFoundCode; }

Error NotFoundError() {
  Error e("비밀값 항목이 없습니다");
  e.WithCode(std::string(kNotFoundCode));
  return e;
}

corvane::Result<std::string> MemoryBackend::Get(const std::string& service, const std::string& account) {
  std::lock_guard lock(mu_);
  auto it = items_.find({service, account});
  // A missing item gets the not-found error, which IsNotFound tells apart from other failures.
  if (it == items_.end()) return NotFoundError();
  return it->second;
}

Status MemoryBackend::Set(const std::string& service, const std::string& account, const std::string& secret) {
  std::lock_guard lock(mu_);
  // Setting an existing item overwrites its secret.
  items_[{service, account}] = secret;
  return Ok();
}

Status MemoryBackend::Delete(const std::string& service, const std::string& account) {
  std::lock_guard lock(mu_);
  // Deleting a missing item is not found, not success.
  if (items_.erase({service, account}) == 0) return NotFoundError();
  return Ok();
}

}  // namespace corvane::vault
