// Document -> the workspace files it is saved as, under the size limits of the folder.

#include "workspace/save_internal.h"
#include "workspace/yaml_writer.h"

namespace corvane::workspace {
namespace {

constexpr char kFileTooLarge[] = "저장할 작업공간 파일은 각각 최대 2MiB입니다";
constexpr char kTotalTooLarge[] = "저장할 작업공간 파일 합계는 최대 32MiB입니다";

bool isItemList(const std::string& key) {
  for (std::string_view list : kItemFolders) {
    if (key == list) return true;
  }
  return false;
}

// Collects the files while keeping the limits: a text is never written past 2 MiB, and once
// the total passes 32 MiB the texts are only checked, not kept, so a document whose YAML
// grows far beyond its JSON size cannot exhaust memory.
class FileSet {
 public:
  Status add(std::string relPath, const Json& content) {
    Result<std::string> text = ToYAML(content, kMaxFileBytes);
    if (!text.ok()) {
      if (text.error().message() != kYamlTooLarge) return text.error();
      oversized_ = true;
      return Ok();
    }
    return addText(std::move(relPath), std::move(*text));
  }

  Status addText(std::string relPath, std::string text) {
    if (text.size() > kMaxFileBytes) oversized_ = true;
    total_ += text.size();
    if (total_ <= kMaxTotalBytes) files_.emplace(std::move(relPath), std::move(text));
    return Ok();
  }

  Result<FileMap> finish() && {
    if (oversized_) return Error(kFileTooLarge);
    if (total_ > kMaxTotalBytes) return Error(kTotalTooLarge);
    return std::move(files_);
  }

 private:
  FileMap files_;
  uint64_t total_ = 0;
  bool oversized_ = false;
};

}  // namespace

std::string WithIgnoredLines(std::string_view gitignore) {
  std::string text(gitignore);
  for (std::string_view line : kIgnoredLines) {
    const std::string framed = "\n" + text + "\n";
    const std::string wanted = "\n" + std::string(line) + "\n";
    if (framed.find(wanted) == std::string::npos) text += wanted;
  }
  return text;
}

Result<FileMap> DesiredFiles(const model::Document& document, std::string_view currentGitignore) {
  FileSet files;
  Json root = Json::object();
  for (const auto& [key, value] : document.header().get_ref<const Json::object_t&>()) {
    // CopyJson, not the copy constructor: unknown root keys may nest deeply.
    if (!isItemList(key)) root[key] = CopyJson(value);
  }
  if (Status s = files.add(std::string(kWorkspaceFile), root); !s.ok()) return s.error();
  for (model::ListKind kind : model::kListKinds) {
    const model::ItemList* items = document.list(kind);
    if (items == nullptr) continue;
    const std::string list = model::ListKey(kind);
    for (const model::ItemPtr& item : *items) {
      // Validation guarantees every item an identifier that is a safe file name.
      const std::string relPath = list + "/" + std::string(item->id()) + ".yaml";
      if (Status s = files.add(relPath, item->value); !s.ok()) return s.error();
    }
  }
  if (Status s = files.addText(std::string(kGitignoreFile), WithIgnoredLines(currentGitignore)); !s.ok()) {
    return s.error();
  }
  return std::move(files).finish();
}

}  // namespace corvane::workspace
