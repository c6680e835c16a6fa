// Load: the workspace folder -> one validated document; ValidateContent: one incoming file.

#include <string>

#include "base/fs.h"
#include "model/model.h"
#include "model/validation.h"
#include "workspace/files.h"
#include "workspace/files_internal.h"
#include "workspace/transaction.h"
#include "workspace/yaml_reader.h"

namespace corvane::workspace {
namespace {

constexpr char kNoWorkspaceFile[] = "선택한 폴더에 api-workspace.yaml이 없습니다";
constexpr char kIdMismatch[] = "파일 이름과 항목 ID가 다릅니다";
constexpr char kIncomingTooLarge[] = "작업공간 파일은 각각 최대 2MiB입니다";
constexpr char kNotUTF8Prefix[] = "작업공간 파일을 UTF-8 텍스트로 읽을 수 없습니다 (";
constexpr std::string_view kYamlSuffix = ".yaml";

bool isYaml(std::string_view path) {
  return path.size() >= kYamlSuffix.size() && path.substr(path.size() - kYamlSuffix.size()) == kYamlSuffix;
}

// An item file must carry the id its file name promises: "requests/<id>.yaml".
Status checkItemName(const std::string& relPath, const Json& item) {
  const auto id = item.find("id");
  if (id == item.end() || !id->is_string()) return Error(kIdMismatch);
  const std::string& value = id->get_ref<const std::string&>();
  if (!model::ValidID(value) || fs::Base(relPath) != value + std::string(kYamlSuffix)) {
    return Error(kIdMismatch);
  }
  return Ok();
}

// One workspace file as a JSON object. A file that is not valid text is refused by name:
// reading it would replace the user's bytes, and the next save would write the replacement.
Result<Json> convert(std::string_view relPath, std::string_view content) {
  if (!ReadsWithoutLoss(content)) return Error(kNotUTF8Prefix + std::string(relPath) + ")");
  return Normalize(content);
}

}  // namespace

Result<LoadedWorkspace> Load(const std::string& folder) {
  Result<std::string> absolute = fs::Absolute(folder);
  if (!absolute.ok()) return absolute.error();
  // The folder itself may be reached through a link; from here on no link is followed.
  Result<std::string> directory = fs::EvalSymlinks(*absolute);
  if (!directory.ok()) return directory.error();
  RecoverLeftoverTransactions(*directory);

  Result<FileMap> files = readWorkspace(*directory);
  if (!files.ok()) return files.error();
  LoadedWorkspace loaded;
  loaded.files.Directory = *directory;
  for (const auto& [relPath, content] : *files) loaded.files.baseline[relPath] = digest(content);

  const auto workspaceFile = files->find(std::string(kWorkspaceFile));
  if (workspaceFile == files->end()) return Error(kNoWorkspaceFile);
  Result<Json> root = convert(kWorkspaceFile, workspaceFile->second);
  if (!root.ok()) return root.error();
  // The item lists come only from the item folders, whatever the file itself holds.
  for (std::string_view list : kItemFolders) (*root)[std::string(list)] = Json::array();

  // The map is in byte order of the paths, so items come in the order of their file names.
  for (const auto& [relPath, content] : *files) {
    if (!isYaml(relPath) || relPath == kWorkspaceFile) continue;
    Result<Json> item = convert(relPath, content);
    if (!item.ok()) return item.error();
    if (Status named = checkItemName(relPath, *item); !named.ok()) return named.error();
    const std::string list = relPath.substr(0, relPath.find('/'));
    (*root)[list].push_back(std::move(*item));
  }

  loaded.document = model::Copy(*root);
  if (Status valid = model::Validate(loaded.document); !valid.ok()) return valid.error();
  return loaded;
}

Status ValidateContent(std::string_view relPath, std::string_view bytes) {
  const bool yaml = isYaml(relPath);
  if ((yaml || relPath == kGitignoreFile) && bytes.size() > kMaxFileBytes) {
    return Error(kIncomingTooLarge);
  }
  if (yaml) {
    Result<Json> converted = convert(relPath, bytes);
    if (!converted.ok()) return converted.error();
  }
  return Ok();
}

}  // namespace corvane::workspace
