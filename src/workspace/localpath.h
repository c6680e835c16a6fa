// Turns a path that the user typed or chose into a clean absolute path with the symbolic
// links of its existing part resolved. The path may end in names that do not exist yet (a
// folder that a save or an export will create), as long as they lie under an existing folder.
//
// Thread-safety: Resolve is safe from any thread; it only looks at the file system.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::localpath {

// Fails with "파일 경로를 확인하세요" for a blank path or one holding NUL, CR or LF, and with
// "상위 경로가 폴더가 아닙니다" when the missing names would lie below something that is not a
// folder. A relative path is taken relative to the working folder.
Result<std::string> Resolve(std::string_view path);

}  // namespace corvane::localpath
