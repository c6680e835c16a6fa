// A fresh temporary folder for the vault's tests, removed with its contents afterwards.
//
// Thread-safety: one object per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/fs.h"

namespace corvane::vault {

class TestTempDir {
 public:
  TestTempDir() {
    std::string pattern = ::testing::TempDir() + "corvane-vault-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << "mkdtemp " << pattern;
    path_ = made != nullptr ? made : "";
  }
  ~TestTempDir() {
    if (!path_.empty()) (void)fs::RemoveAll(path_);
  }
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  std::string operator/(const std::string& name) const { return fs::Join(path_, name); }

 private:
  std::string path_;
};

}  // namespace corvane::vault
