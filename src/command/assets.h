// The user-interface file tree that `serve` offers: the program's entry stores it once with
// SetAssets and the web service reads it when it starts. Without a stored tree the web
// service shows a short fallback page.
//
// Thread-safety: SetAssets and StoredAssets may be called from any thread (they share the
// stored tree under a reader-writer lock).
#pragma once

#include <memory>

#include "web/assets.h"

namespace corvane::command {

using web::AssetFile;
using web::AssetTree;

// Stores the tree that later `serve` commands offer; nullptr removes it.
void SetAssets(std::shared_ptr<const AssetTree> tree);
// The stored tree, or nullptr when none was stored.
std::shared_ptr<const AssetTree> StoredAssets();

}  // namespace corvane::command
