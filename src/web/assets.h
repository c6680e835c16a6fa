// The user-interface file tree that the web service offers to a browser: relative paths
// such as "index.html" or "assets/app.js" mapped to bytes that live in the executable, so
// serving them reads nothing from disk. A tree is generated at build time from a folder by
// the CMake function corvane_embed_folder (cmake/embed_folder.cmake).
//
// Thread-safety: an AssetTree is immutable.
#pragma once

#include <string_view>
#include <vector>

namespace corvane::web {

struct AssetFile {
  std::string_view path;  // relative, "/"-separated, without a leading "/"
  std::string_view bytes;
  std::string_view digest;  // lower-case hexadecimal SHA-256 of the bytes
};

class AssetTree {
 public:
  explicit AssetTree(std::vector<AssetFile> files);

  // The file stored under the exact path, or nullptr.
  const AssetFile* Find(std::string_view path) const;
  // Every file, sorted by path.
  const std::vector<AssetFile>& files() const { return files_; }

 private:
  std::vector<AssetFile> files_;
};

}  // namespace corvane::web
