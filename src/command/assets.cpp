#include "command/assets.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace corvane::command {

namespace {

std::shared_mutex gAssetsMu;
std::shared_ptr<const AssetTree> gAssets;

bool PathLess(const AssetFile& a, const AssetFile& b) { return a.path < b.path; }

}  // namespace

AssetTree::AssetTree(std::vector<AssetFile> files) : files_(std::move(files)) {
  std::sort(files_.begin(), files_.end(), PathLess);
}

const AssetFile* AssetTree::Find(std::string_view path) const {
  auto it = std::lower_bound(files_.begin(), files_.end(), AssetFile{path, {}, {}}, PathLess);
  return it != files_.end() && it->path == path ? &*it : nullptr;
}

void SetAssets(std::shared_ptr<const AssetTree> tree) {
  std::unique_lock lock(gAssetsMu);
  gAssets = std::move(tree);
}

std::shared_ptr<const AssetTree> storedAssets() {
  std::shared_lock lock(gAssetsMu);
  return gAssets;
}

}  // namespace corvane::command
