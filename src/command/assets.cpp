/*
 * Keeps one process-wide asset tree behind a reader-writer lock: SetAssets swaps it under an
 * exclusive lock and StoredAssets copies the pointer under a shared one.
 */
#include "command/assets.h"

#include <mutex>
#include <shared_mutex>

namespace corvane::command {

namespace {

std::shared_mutex gAssetsMu;
std::shared_ptr<const AssetTree> gAssets;

}  // namespace

void SetAssets(std::shared_ptr<const AssetTree> tree) {
  std::unique_lock lock(gAssetsMu);
  gAssets = std::move(tree);
}

std::shared_ptr<const AssetTree> StoredAssets() {
  std::shared_lock lock(gAssetsMu);
  return gAssets;
}

}  // namespace corvane::command
