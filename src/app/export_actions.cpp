// The serialized actions that write data out: the workspace as one portable JSON file, a
// response body, the static documentation site and the OpenAPI document. Each chooses its
// target with care: never the private data folder, never the vault index, never the
// workspace's shared files, never outside the server root, never through a symbolic link, and
// never over an existing file unless the caller said overwrite.
#include "apidocs/export.h"
#include "apidocs/openapi.h"
#include "app/app.h"
#include "base/encoding.h"
#include "base/fs.h"
#include "base/json_members.h"
#include "workspace/localpath.h"

namespace corvane::app {

namespace {

const char* const kSharedFiles = "공유 작업 파일에는 내보낼 수 없습니다. 별도 파일이나 폴더를 선택하세요";

// The files and folders of a workspace that travel with it through git: writing there
// would slip an export into the shared data.
bool isSharedArea(const std::string& relative) {
  if (relative == ".") return true;
  const std::string first = relative.substr(0, relative.find('/'));
  for (std::string_view area : {".git", "requests", "folders", "environments", "protos"}) {
    if (first == area) return true;
  }
  for (std::string_view file :
       {"api-workspace.json", "api-workspace.yaml", "api-workspace.yml", "README.md", ".gitignore"}) {
    if (relative == file) return true;
  }
  return false;
}

}  // namespace

corvane::Result<std::string> App::checkedExport(const std::string& path, const Json& overwrite) {
  if (auto info = fs::Lstat(path); info.ok()) {
    if (info->isSymlink || !info->isRegular) return Error("내보낼 실제 파일 경로를 선택하세요");
    if (!overwrite.is_boolean() || !overwrite.get<bool>())
      return Error("기존 파일을 바꾸려면 overwrite:true가 필요합니다");
  } else if (!IsNotExist(info.error())) {
    return info.error();
  }
  auto resolved = localpath::Resolve(path);
  if (!resolved.ok()) return resolved.error();
  if (!serverRoot_.empty()) {
    auto served = localpath::Resolve(serverRoot_);
    if (!served.ok() || !ContainsPath(*served, *resolved)) return Error("서버 작업 폴더 밖에 내보낼 수 없습니다");
  }
  if (Status allowed = protectExport(*resolved); !allowed.ok()) return allowed.error();
  return resolved;
}

Status App::protectExport(const std::string& resolved) {
  if (ContainsPath(root_, resolved)) return Error("개인 설정·기록 파일에는 내보낼 수 없습니다");
  if (!secretIndex_.empty() && ContainsPath(secretIndex_, resolved)) {
    return Error("개인 비밀값 색인 파일에는 내보낼 수 없습니다");
  }
  std::string directory;
  {
    std::lock_guard lock(mu_);
    // A restored copy has no folder of its own but still belongs to the one it came from.
    directory = directory_.empty() ? files_.Directory : directory_;
  }
  if (directory.empty()) return Ok();
  auto folder = localpath::Resolve(directory);
  if (!folder.ok()) return folder.error();
  if (!ContainsPath(*folder, resolved)) return Ok();
  auto relative = fs::Rel(*folder, resolved);
  if (!relative.ok()) return relative.error();
  if (isSharedArea(*relative)) return Error(kSharedFiles);
  return Ok();
}

corvane::Result<Json> App::exportPortable(const Context&, const Json& params) {
  model::Document doc;
  {
    std::lock_guard lock(mu_);
    doc = doc_;
  }
  auto target =
      checkedExport(StringMember(params, "path"), FindMember(params, "overwrite") ? params["overwrite"] : Json());
  if (!target.ok()) return target.error();
  if (Status written = fs::AtomicWrite(*target, EncodeJson(doc.ToJson(), JsonStyle{.indent = 2})); !written.ok()) {
    return written.error();
  }
  return Json{{"path", *target}};
}

corvane::Result<Json> App::saveResponse(const Context&, const Json& params) {
  std::string bytes;
  {
    std::lock_guard lock(mu_);
    const std::string id = StringMember(params, "id");
    const httprunner::Result* found = nullptr;
    for (const auto& result : history_) {
      if (result.id == id) found = &result;
    }
    if (found == nullptr) return Error("응답을 찾지 못했습니다");
    std::optional<std::string> decoded;
    if (!found->bodyBase64.empty()) decoded = Base64Decode(found->bodyBase64);
    bytes = decoded ? std::move(*decoded) : found->body;
  }
  auto target =
      checkedExport(StringMember(params, "path"), FindMember(params, "overwrite") ? params["overwrite"] : Json());
  if (!target.ok()) return target.error();
  if (Status written = fs::AtomicWrite(*target, bytes); !written.ok()) return written.error();
  return Json{{"path", *target}, {"bytes", bytes.size()}};
}

corvane::Result<Json> App::exportDocs(const Context&, const Json& params) {
  model::Document doc;
  {
    std::lock_guard lock(mu_);
    doc = doc_;
  }
  auto folder = checkedDir(StringMember(params, "directory"));
  if (!folder.ok()) return folder.error();
  if (Status allowed = protectExport(*folder); !allowed.ok()) return allowed.error();
  auto report = apidocs::Export(doc.ToJson(), *folder);
  if (!report.ok()) return report.error();
  return apidocs::ToJson(*report);
}

corvane::Result<Json> App::exportOpenAPI(const Context&, const Json& params) {
  model::Document doc;
  {
    std::lock_guard lock(mu_);
    doc = doc_;
  }
  auto generated = apidocs::OpenAPI(doc.ToJson(), StringMember(params, "environmentId"));
  if (!generated.ok()) return generated.error();
  Json issues = Json::array();
  for (const auto& issue : generated->issues) issues.push_back(apidocs::ToJson(issue));
  return Json{{"spec", std::move(generated->document)}, {"issues", std::move(issues)}};
}

}  // namespace corvane::app
