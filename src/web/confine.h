// Confinement of the paths that web clients name: every folder or file a call of the web
// service passes must lie inside the service root, and no symbolic link may lie on the way
// there, not even one pointing back inside, because a link can be re-pointed between the
// check and the use.
//
// Thread-safety: a pure function of its arguments and the file system.
#pragma once

#include <string>

#include "base/result.h"

namespace corvane::web {

// The absolute path that `path` names inside `root` (absolute, symbolic links resolved). A
// relative path is taken relative to the root. Fails with "서비스 작업 폴더 밖에는 접근할 수
// 없습니다" for a path outside the root, "연결된 경로에는 접근할 수 없습니다" when an existing
// entry between the path and the root is a symbolic link, and "작업 경로를 확인하세요" when the
// path holds a NUL byte or the walk up never meets the root. Entries that do not exist yet
// are allowed.
Result<std::string> InsideRoot(const std::string& root, const std::string& path);

}  // namespace corvane::web
