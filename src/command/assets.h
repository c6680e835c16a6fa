// The user-interface file tree that `serve` offers to a browser: relative paths such as
// "index.html" or "assets/app.js" mapped to bytes that live in the executable, so serving
// them reads nothing from disk. A tree is generated at build time from a folder by the CMake
// function corvane_embed_folder (cmake/embed_folder.cmake); the program's entry stores it once
// with SetAssets and the web service reads it when it starts. Without a stored tree the web
// service shows a short fallback page.
//
// Thread-safety: an AssetTree is immutable; SetAssets and storedAssets may be called from any
// thread (they share the stored tree under a reader-writer lock).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace corvane::command {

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

// Stores the tree that later `serve` commands offer; nullptr removes it.
void SetAssets(std::shared_ptr<const AssetTree> tree);
// The stored tree, or nullptr when none was stored.
std::shared_ptr<const AssetTree> storedAssets();

}  // namespace corvane::command
