/*
 * Sorts the asset files by path once, so that lookups can binary-search them.
 */
#include "web/assets.h"

#include <algorithm>

namespace corvane::web {

namespace {

bool PathLess(const AssetFile& a, const AssetFile& b) { return a.path < b.path; }

}  // namespace

AssetTree::AssetTree(std::vector<AssetFile> files) : files_(std::move(files)) {
  std::sort(files_.begin(), files_.end(), PathLess);
}

const AssetFile* AssetTree::Find(std::string_view path) const {
  // lower_bound lands on the first path not below the probe; the equality test then rejects
  // neighbours, such as "z/y.txt" when "z" is asked for.
  auto it = std::lower_bound(files_.begin(), files_.end(), AssetFile{path, {}, {}}, PathLess);
  return it != files_.end() && it->path == path ? &*it : nullptr;
}

}  // namespace corvane::web
