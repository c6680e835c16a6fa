#include "workspace/localpath.h"

#include <cerrno>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/utf8.h"

namespace corvane::localpath {
namespace {

constexpr char kBadPath[] = "파일 경로를 확인하세요";
constexpr char kParentNotFolder[] = "상위 경로가 폴더가 아닙니다";

// A name below a regular file reports "not a directory" rather than "no such file"; both
// mean that this part of the path does not exist, and the walk goes on to the parent.
bool missing(const Error& error) {
  const int err = error.sysErrno();
  return err == ENOENT || err == ENOTDIR;
}

}  // namespace

Result<std::string> Resolve(std::string_view path) {
  if (IsBlank(path) || path.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    return Error(kBadPath);
  }
  Result<std::string> absolute = fs::Absolute(path);
  if (!absolute.ok()) return absolute.error();

  std::string existing = *absolute;
  std::vector<std::string> setAside;  // trailing names that do not exist, last name first
  while (true) {
    Result<fs::FileInfo> info = fs::Lstat(existing);
    if (info.ok()) break;
    if (!missing(info.error())) return info.error();
    if (existing == "/") return info.error();
    setAside.push_back(fs::Base(existing));
    existing = fs::Dir(existing);
  }

  Result<std::string> resolved = fs::EvalSymlinks(existing);
  if (!resolved.ok()) return resolved.error();
  if (setAside.empty()) return resolved;
  Result<fs::FileInfo> target = fs::Lstat(*resolved);
  if (!target.ok()) return target.error();
  if (!target->isDir) return Error(kParentNotFolder);
  std::string out = std::move(*resolved);
  for (auto name = setAside.rbegin(); name != setAside.rend(); ++name) out = fs::Join(out, *name);
  return out;
}

}  // namespace corvane::localpath
