// Shared pieces of the core's tests: a fresh temporary folder and an App on a private data
// folder inside it with an in-memory credential store.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "base/fs.h"

namespace corvane::app {

class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "corvane-XXXXXX";
    char* made = mkdtemp(pattern.data());
    path_ = made != nullptr ? *fs::EvalSymlinks(made) : std::string();
  }
  ~TempDir() { (void)fs::RemoveAll(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return fs::Join(path_, name); }

 private:
  std::string path_;
};

inline std::unique_ptr<App> NewApp(const std::string& root, const std::string& serverRoot = "") {
  Options options;
  options.root = root;
  options.vaultBackend = std::make_shared<vault::MemoryBackend>();
  options.serverRoot = serverRoot;
  auto app = App::New(options);
  EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error().message());
  return app.ok() ? std::move(*app) : nullptr;
}

}  // namespace corvane::app
