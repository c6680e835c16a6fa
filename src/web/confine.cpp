#include "web/confine.h"

#include "base/fs.h"

namespace corvane::web {

Result<std::string> InsideRoot(const std::string& root, const std::string& path) {
  // The system reads a path only up to a NUL byte: "..\0x" would be checked as a name inside
  // the root and then open the root's parent.
  if (path.find('\0') != std::string::npos) return Error("작업 경로를 확인하세요");
  std::string joined = path;
  if (path.empty() || path.front() != '/') joined = fs::Join(root, path);
  auto rel = fs::Rel(root, fs::Clean(joined));
  if (!rel.ok() || *rel == ".." || rel->rfind("../", 0) == 0) {
    return Error("서비스 작업 폴더 밖에는 접근할 수 없습니다");
  }
  const std::string confined = fs::Join(root, *rel);
  for (std::string at = confined; at != root;) {
    auto info = fs::Lstat(at);
    if (info.ok() && info->isSymlink) return Error("연결된 경로에는 접근할 수 없습니다");
    if (!info.ok() && !IsNotExist(info.error())) return info.error();
    std::string parent = fs::Dir(at);
    if (parent == at) return Error("작업 경로를 확인하세요");
    at = std::move(parent);
  }
  return confined;
}

}  // namespace corvane::web
