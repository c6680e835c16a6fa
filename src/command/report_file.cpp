#include "command/report_file.h"

#include "base/fs.h"
#include "base/ids.h"

namespace corvane::command {

Status CheckReportPath(const std::string& path) {
  if (path.empty()) return Error("보고서 파일 경로가 비어 있습니다");
  if (auto info = fs::Lstat(path); info.ok()) {
    if (info->isSymlink) return Error("보고서 경로가 심볼릭 링크입니다: " + path);
    if (!info->isRegular) return Error("보고서 경로가 일반 파일이 아닙니다: " + path);
  }
  // Trying a new file in the folder answers what permission bits cannot (a read-only file
  // system, a folder only root may write to); the probe is removed at once.
  const std::string probe = fs::Join(fs::Dir(path), "." + fs::Base(path) + "." + NewID() + ".probe");
  if (Status made = fs::WriteNewFile(probe, ""); !made.ok()) {
    return Error::Wrapf("보고서 파일을 쓸 수 없습니다: " + path + ": %w", made.error());
  }
  (void)fs::Remove(probe);
  return Ok();
}

Status WriteReport(const std::string& path, std::string_view text) {
  if (Status written = fs::AtomicWrite(path, text); !written.ok()) {
    return Error::Wrapf("보고서 파일을 쓸 수 없습니다: " + path + ": %w", written.error());
  }
  return Ok();
}

}  // namespace corvane::command
