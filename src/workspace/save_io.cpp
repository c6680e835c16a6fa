// The file operations of a save: flushed writes into the transaction folder and the check of
// a target right before it is touched.

#include <string>

#include "base/error.h"
#include "base/fs.h"
#include "workspace/save_internal.h"

namespace corvane::workspace {
namespace {

constexpr char kTargetChanged[] = "다른 프로그램이 대상 파일을 변경했습니다";

}  // namespace

Status WriteSync(const std::string& path, std::string_view bytes) {
  if (Status made = fs::MakeDirs(fs::Dir(path), 0700); !made.ok()) return made;
  Status written = fs::WriteNewFile(path, bytes, 0600);
  if (written.ok()) return written;
  // The exclusive create failing is reported as it is; a failure once the file is ours
  // (write, flush, close) means the disk did not take the content.
  if (written.error().message().rfind("open " + path + ": ", 0) == 0) return written;
  return Error::Wrap("백업/저장 파일을 디스크에 기록하지 못했습니다 (" + path + "): " + written.error().message(),
                     written.error());
}

Status ExpectFile(const std::string& path, const std::string& expectedDigest, bool mustExist) {
  if (!mustExist) {
    Result<fs::FileInfo> info = fs::Lstat(path);
    if (info.ok()) return Error(kTargetChanged);
    if (IsNotExist(info.error())) return Ok();
    return info.error();
  }
  Result<std::string> content = ReadBounded(path, kMaxFileBytes);
  if (!content.ok()) return content.error();
  if (Digest(*content) != expectedDigest) return Error(kTargetChanged);
  return Ok();
}

}  // namespace corvane::workspace
