// The serialized actions that bring converted data in: a whole workspace, a set of
// environments with their secrets, and a .proto file into the workspace folder. Conversion
// from other tools' formats happened in the page; here the result is checked, its secrets go
// to the vault and the user's source file is kept privately, never in the shared files.
#include <set>

#include "app/app.h"
#include "base/fs.h"
#include "base/json_members.h"
#include "model/model.h"
#include "model/validation.h"

namespace corvane::app {

namespace {

constexpr size_t kUndoDepth = 100;
constexpr size_t kMaxSourceBytes = 33554432;  // 32 MiB
constexpr size_t kMaxImportedEnvironments = 2000;
constexpr size_t kMaxImportedSecrets = 2000;
constexpr size_t kMaxSecretKey = 200;
constexpr size_t kMaxSecretValue = 4000;
constexpr size_t kMaxProtoBytes = 1048576;
constexpr std::string_view kPrivateImports = "private-imports";

const char* const kSecretCheck = "가져올 개인 비밀값의 환경·이름·값을 확인하세요";

// An element that is not an object counts as an empty one.
const Json& objectOrEmpty(const Json& value) {
  static const Json kEmpty = Json::object();
  return value.is_object() ? value : kEmpty;
}

bool validProtoName(const std::string& name) {
  constexpr std::string_view kExtension = ".proto";
  if (name.size() <= 5 || fs::Base(name) != name) return false;
  if (name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0) return false;
  return name.find_first_of(std::string_view("\\/:\r\n\0", 6)) == std::string::npos;
}

struct ImportedSecret {
  std::string scope, key, value;
};

}  // namespace

// Keeps the user's source file in the private data folder, one file per import. The folder
// must be a real folder: a link there could send the file anywhere.
Status App::storePrivateSource(const Json& source, const char* tooLarge) {
  const std::string text = EncodeJson(source);
  if (text.size() > kMaxSourceBytes) return Error(tooLarge);
  const std::string folder = fs::Join(root_, kPrivateImports);
  if (auto info = fs::Lstat(folder); info.ok() && info->isSymlink) {
    return Error("개인 원본 폴더는 실제 폴더여야 합니다");
  }
  if (Status made = fs::MakeDirs(folder, 0700); !made.ok()) return made.error();
  return fs::AtomicWrite(fs::Join(folder, model::ID() + ".json"), text);
}

corvane::Result<Reply> App::importWorkspace(const Context&, const Json& params) {
  if (Status clean = requireClean(params); !clean.ok()) return clean.error();
  Json workspace = CopyJson(ObjectMemberRef(params, "workspace"));
  if (Status valid = model::Validate(workspace); !valid.ok()) return valid.error();
  // The source's size is checked before any secret is stored, so a refused import leaves
  // nothing behind in the vault.
  const Json* source = FindMember(params, "source");
  if (source != nullptr && EncodedJsonSize(*source) > kMaxSourceBytes) return Error("원본이 너무 큽니다");
  const std::string workspaceID = StringMember(workspace, "id");
  for (const Json& element : ArrayMemberRef(params, "secrets")) {
    const Json& secret = objectOrEmpty(element);
    Status stored = vault_->Set(workspaceID, StringMember(secret, "scope"), StringMember(secret, "key"),
                                StringMember(secret, "value"));
    if (!stored.ok()) return stored.error();
  }
  if (source != nullptr) {
    if (Status kept = storePrivateSource(*source, "원본이 너무 큽니다"); !kept.ok()) return kept.error();
  }
  {
    std::lock_guard lock(mu_);
    replaceDocument(model::Document::FromJson(std::move(workspace)), "", workspace::Files{});
    dirty_ = true;
  }
  persist();
  return state();
}

corvane::Result<Reply> App::importEnvironments(const Context&, const Json& params) {
  const Json& given = ArrayMemberRef(params, "environments");
  if (given.empty() || given.size() > kMaxImportedEnvironments) return Error("가져올 환경 목록을 확인하세요");
  model::Document current;
  {
    std::lock_guard lock(mu_);
    if (gitState_.mergeInProgress) return Error("Git 충돌을 먼저 해결하세요");
    current = doc_;
  }
  const std::string workspaceID = StringMember(current.header(), "id");
  std::set<std::string> inUse = {workspaceID};
  for (model::ListKind kind : model::kListKinds) {
    if (const model::ItemList* items = current.list(kind)) {
      for (const auto& item : *items) inUse.emplace(item->id());
    }
  }
  // An id that once had secrets keeps them in the vault: a new environment must not inherit them.
  for (const auto& entry : vault_->Names(workspaceID)) {
    if (!entry.scope.empty()) inUse.insert(entry.scope);
  }

  Json doc = current.ToJson();
  Json& environments = doc["environments"];
  if (!environments.is_array()) environments = Json::array();
  Json idMap = Json::object();
  Json storedIDs = Json::array();
  for (const Json& element : given) {
    const Json& environment = objectOrEmpty(element);
    const std::string id = StringMember(environment, "id");
    if (!model::ValidID(id)) return Error("가져올 환경 ID를 확인하세요");
    if (idMap.contains(id)) return Error("가져올 환경의 ID가 중복됩니다");
    std::string stored = id;
    while (inUse.contains(stored)) stored = model::ID();
    inUse.insert(stored);
    idMap[id] = stored;
    storedIDs.push_back(stored);
    Json copy = CopyJson(environment);
    copy["id"] = stored;
    environments.push_back(std::move(copy));
  }
  if (Status valid = model::Validate(doc); !valid.ok()) return valid.error();

  std::vector<ImportedSecret> secrets;
  if (const Json* list = FindMember(params, "secrets"); list != nullptr) {
    if (!list->is_array() || list->size() > kMaxImportedSecrets) return Error("가져올 개인 비밀값 목록을 확인하세요");
    std::set<std::pair<std::string, std::string>> seen;
    for (const Json& element : *list) {
      const Json& secret = objectOrEmpty(element);
      const Json* scope = FindMember(secret, "scope");
      const Json* key = FindMember(secret, "key");
      const Json* value = FindMember(secret, "value");
      if (scope == nullptr || !scope->is_string() || !idMap.contains(scope->get<std::string>()))
        return Error(kSecretCheck);
      if (key == nullptr || !key->is_string() || key->get_ref<const std::string&>().empty() ||
          key->get_ref<const std::string&>().size() > kMaxSecretKey) {
        return Error(kSecretCheck);
      }
      if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().size() > kMaxSecretValue) {
        return Error(kSecretCheck);
      }
      ImportedSecret imported{idMap[scope->get<std::string>()].get<std::string>(), key->get<std::string>(),
                              value->get<std::string>()};
      if (!seen.emplace(imported.scope, imported.key).second) return Error(kSecretCheck);
      secrets.push_back(std::move(imported));
    }
  }
  if (const Json* source = FindMember(params, "source"); source != nullptr) {
    if (Status kept = storePrivateSource(*source, "개인 원본은 최대 32MB입니다"); !kept.ok()) return kept.error();
  }
  for (const ImportedSecret& secret : secrets) {
    if (Status stored = vault_->Set(workspaceID, secret.scope, secret.key, secret.value); !stored.ok()) {
      return stored.error();
    }
  }
  {
    std::lock_guard lock(mu_);
    past_.push_back(doc_);
    if (past_.size() > kUndoDepth) past_.erase(past_.begin());
    future_.clear();
    doc_ = model::Document::FromJson(std::move(doc));
    dirty_ = true;
    ++revision_;
    ++generation_;
  }
  persist();
  Json answer = state().ToJson();
  answer["importedEnvironmentIds"] = std::move(storedIDs);
  answer["environmentIdMap"] = std::move(idMap);
  return Reply(std::move(answer));
}

corvane::Result<Json> App::importProto(const Context&, const Json& params) {
  std::string directory;
  {
    std::lock_guard lock(mu_);
    directory = directory_;
  }
  if (directory.empty()) return Error("작업공간을 먼저 폴더에 저장하세요");
  auto folder = checkedDir(directory);
  if (!folder.ok()) return folder.error();
  const std::string name = StringMember(params, "name");
  const std::string content = StringMember(params, "content");
  if (!validProtoName(name) || content.size() > kMaxProtoBytes) return Error("proto 파일 이름/크기를 확인하세요");

  const std::string protos = fs::Join(*folder, "protos");
  if (auto info = fs::Lstat(protos); info.ok()) {
    if (info->isSymlink || !info->isDir) return Error("연결된 proto 폴더는 사용할 수 없습니다");
  } else if (!IsNotExist(info.error())) {
    return info.error();
  }
  if (Status made = fs::MakeDirs(protos, 0700); !made.ok()) return made.error();
  // Created exclusively: an existing file is never replaced, and a failed write leaves none.
  Status written = fs::WriteNewFile(fs::Join(protos, name), content, 0600);
  if (!written.ok() && written.error().sysErrno() == EEXIST) return written.error();
  {
    std::lock_guard lock(mu_);
    ++generation_;
  }
  if (!written.ok()) return written.error();
  return Json{{"path", name}};
}

}  // namespace corvane::app
