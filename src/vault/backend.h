// Backend: the credential store behind the vault, addressed by service and account, with
// get, set and delete of a secret text. Get returns exactly the bytes Set stored, and a
// missing item is told apart from other failures (IsNotFound). The real backend is the
// operating system's store; MemoryBackend keeps items in memory for tests of the logic above
// the store.
//
// Thread-safety: backends are safe from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace corvane::vault {

// The code of the error a backend returns when no item exists, told apart from failures.
inline constexpr std::string_view kNotFoundCode = "NOT_FOUND";
bool IsNotFound(const Error& error);
Error NotFoundError();

class Backend {
 public:
  virtual ~Backend() = default;
  virtual corvane::Result<std::string> Get(const std::string& service, const std::string& account) = 0;
  virtual Status Set(const std::string& service, const std::string& account, const std::string& secret) = 0;
  virtual Status Delete(const std::string& service, const std::string& account) = 0;
};

class MemoryBackend : public Backend {
 public:
  corvane::Result<std::string> Get(const std::string& service, const std::string& account) override;
  Status Set(const std::string& service, const std::string& account, const std::string& secret) override;
  Status Delete(const std::string& service, const std::string& account) override;

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

// The operating system's credential store.
std::shared_ptr<Backend> NewOSBackend();

}  // namespace corvane::vault
