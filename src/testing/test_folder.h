// A fresh temporary folder for one test, removed with everything in it afterwards, with
// small helpers to lay out files, links and folders inside it.
//
// Thread-safety: one test, one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::testing {

class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // The folder's path, absolute with symbolic links resolved.
  const std::string& path() const { return path_; }
  std::string at(std::string_view relPath) const;
  // Writes the file, creating its missing parent folders.
  void write(std::string_view relPath, std::string_view content) const;
  void mkdir(std::string_view relPath) const;
  void symlink(std::string_view target, std::string_view relPath) const;
  // A file of the given size whose bytes are not stored (a sparse file).
  void sized(std::string_view relPath, uint64_t size) const;

 private:
  std::string path_;
};

}  // namespace corvane::testing
