#include "apidocs/export.h"

#include <stdlib.h>

#include <cerrno>

#include "apidocs/assets.h"
#include "apidocs/openapi.h"
#include "apidocs/page.h"
#include "base/fs.h"
#include "base/utf8.h"
#include "workspace/localpath.h"

namespace corvane::apidocs {

namespace {

const char* const kChooseNewFolder = "새 문서 폴더를 선택하세요";

// A name below a regular file reports "not a directory": that part of the path does not
// exist either, and the file above it is reported by name further up.
bool Missing(const Error& error) { return IsNotExist(error) || error.sysErrno() == ENOTDIR; }

// Every ancestor of the target, from its parent up to the root, must be a real folder or not
// exist yet: a link on the way could send the site somewhere the user did not choose.
Status checkParents(const std::string& target) {
  for (std::string dir = fs::Dir(target);; dir = fs::Dir(dir)) {
    auto info = fs::Lstat(dir);
    if (!info.ok()) {
      if (!Missing(info.error())) return info.error();
    } else if (info->isSymlink) {
      return Error("심볼릭 링크 아래에는 문서를 내보낼 수 없습니다");
    } else if (!info->isDir) {
      return Error("문서 상위 경로가 폴더가 아닙니다");
    }
    if (fs::Dir(dir) == dir) return Ok();
  }
}

// Whether the target exists (as an empty folder, the only kind allowed).
Result<bool> examineTarget(const std::string& target) {
  auto info = fs::Lstat(target);
  if (!info.ok()) {
    if (Missing(info.error())) return false;
    return info.error();
  }
  if (info->isSymlink || !info->isDir) return Error(kChooseNewFolder);
  auto entries = fs::ListDir(target);
  if (!entries.ok()) return entries.error();
  if (!entries->empty()) return Error("기존 파일이 있는 폴더에는 덮어쓰지 않습니다. 새 폴더를 선택하세요");
  return true;
}

// A temporary folder that is removed with its content unless it was renamed away.
class TemporaryFolder {
 public:
  static Result<TemporaryFolder> Create(const std::string& parent) {
    std::string pattern = fs::Join(parent, ".api-docs-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return SystemError("mkdtemp", pattern, errno);
    return TemporaryFolder(std::move(pattern));
  }
  TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  ~TemporaryFolder() {
    if (!path_.empty()) (void)fs::RemoveAll(path_);
  }
  const std::string& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  explicit TemporaryFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace

Json ToJson(const Report& report) {
  Json issues = Json::array();
  for (const Issue& issue : report.issues) issues.push_back(ToJson(issue));
  return Json{{"directory", report.directory},
              {"files", report.files},
              {"operations", report.operations},
              {"issues", std::move(issues)}};
}

Result<Report> Export(const Json& workspace, const std::string& target) {
  const std::string_view trimmed = TrimUnicodeSpace(target);
  if (trimmed.empty()) return Error("문서를 저장할 새 폴더를 선택하세요");
  auto absolute = fs::Absolute(trimmed);
  if (!absolute.ok()) return absolute.error();
  if (fs::Dir(*absolute) == *absolute) return Error("드라이브 루트에 문서를 내보낼 수 없습니다");

  auto existed = examineTarget(*absolute);
  if (!existed.ok()) return existed.error();
  auto resolved = localpath::Resolve(*absolute);
  if (!resolved.ok()) return resolved.error();
  // The ancestors are examined as the user named them: the resolved path has no links left.
  if (Status parents = checkParents(*absolute); !parents.ok()) return parents.error();

  auto generated = OpenAPI(workspace, "");
  if (!generated.ok()) return generated.error();
  const std::string indented = ScriptSafeJson(generated->document, 2);
  const std::string html = Page(ScriptSafeJson(generated->document, 0));

  const std::string parent = fs::Dir(*resolved);
  if (Status made = fs::MakeDirs(parent, 0700); !made.ok()) return made.error();
  auto temporary = TemporaryFolder::Create(parent);
  if (!temporary.ok()) return temporary.error();

  std::vector<std::string_view> contents{html, indented};
  for (std::string_view name : kSwaggerFiles) {
    auto bytes = Asset(name);
    if (!bytes.ok()) return bytes.error();
    contents.push_back(*bytes);
  }
  contents.push_back(Readme());
  for (size_t i = 0; i < kSiteFiles.size(); ++i) {
    if (Status written = fs::WriteNewFile(fs::Join(temporary->path(), kSiteFiles[i]), contents[i], 0600);
        !written.ok()) {
      return written.error();
    }
  }
  if (*existed) {
    if (Status removed = fs::Remove(*resolved); !removed.ok()) return removed.error();
  }
  if (Status renamed = fs::Rename(temporary->path(), *resolved); !renamed.ok()) {
    return Error::Wrapf("문서 폴더를 만들지 못했습니다: %w", renamed.error());
  }
  temporary->Release();

  Report report;
  report.directory = *resolved;
  report.files.assign(kSiteFiles.begin(), kSiteFiles.end());
  report.operations = OperationCount(generated->document);
  report.issues = std::move(generated->issues);
  return report;
}

}  // namespace corvane::apidocs
