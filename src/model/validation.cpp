#include "model/validation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json_members.h"
#include "base/regex.h"
#include "base/utf8.h"
#include "model/model.h"

namespace corvane::model {

namespace {

// User-facing messages. A message ending in a key name is built by the check that owns it.
constexpr std::string_view kBadWorkspace = "작업공간 형식/이름을 확인하세요";
constexpr std::string_view kTooLarge = "작업공간은 최대 32MB입니다";
constexpr std::string_view kBadScriptsEnabled = "스크립트 사용 여부를 확인하세요";
constexpr std::string_view kBadItem = "항목 ID/이름이 중복되거나 올바르지 않습니다";
constexpr std::string_view kBadParentID = "상위 폴더 ID 형식을 확인하세요";
constexpr std::string_view kFolderCycle = "폴더 계층이 순환합니다";
constexpr std::string_view kMissingParent = "상위 폴더가 없습니다";
constexpr std::string_view kBadRequestFolderID = "요청 폴더 ID 형식을 확인하세요";
constexpr std::string_view kMissingRequestFolder = "요청 폴더가 없습니다";
constexpr std::string_view kBadURL = "요청 주소가 너무 깁니다";
constexpr std::string_view kBadMethod = "HTTP 메서드를 확인하세요";
constexpr std::string_view kBadRequestParts = "본문/인증/설정을 확인하세요";
constexpr std::string_view kBadPairList = "변수/헤더 목록을 확인하세요";
constexpr std::string_view kBadPair = "변수/헤더 항목 형식을 확인하세요";
constexpr std::string_view kSecretInDocument = "비밀값은 개인 비밀값 저장소에 넣으세요";
constexpr std::string_view kBadOrder = "요청 순서 숫자를 확인하세요";
constexpr std::string_view kBadScripts = "스크립트 형식을 확인하세요";
constexpr std::string_view kBadCheck = "검사 항목 형식을 확인하세요";
constexpr std::string_view kBadExtraction = "추출 항목 형식을 확인하세요";
constexpr std::string_view kBadVariableName = "추출 변수 이름을 확인하세요";
constexpr std::string_view kBadExample = "응답 예시 형식을 확인하세요";
constexpr std::string_view kBadExampleStatus = "응답 예시 상태 코드를 확인하세요";
constexpr std::string_view kBadStream = "스트림 설정 형식을 확인하세요";
constexpr std::string_view kBadGrpc = "gRPC 설정 형식을 확인하세요";
constexpr std::string_view kBadProtoList = "proto 파일 목록을 확인하세요";
constexpr std::string_view kBadProtoPath = "proto 파일 경로를 확인하세요";

constexpr size_t kMaxKindBytes = 100;

using Kinds = std::span<const std::string_view>;
constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
constexpr std::string_view kProtocols[] = {"http", "graphql", "websocket", "ws", "sse", "grpc"};
constexpr std::string_view kBodyModes[] = {"none", "text", "json", "urlencoded", "graphql"};
constexpr std::string_view kAuthTypes[] = {"none", "bearer", "basic", "apiKey", "apikey", "api-key"};
constexpr std::string_view kAPIKeyPlaces[] = {"header", "query"};
constexpr std::string_view kCheckTypes[] = {"status", "jsonEquals", "jsonExists", "contains", "duration"};

Error fail(std::string_view message) { return Error(std::string(message)); }
Error failWithKey(std::string_view key, std::string_view rest) { return Error(std::string(key) + std::string(rest)); }

const Json& nullJson() {
  static const Json value;
  return value;
}

bool isOneOf(std::string_view value, Kinds allowed) {
  for (std::string_view kind : allowed) {
    if (value == kind) return true;
  }
  return false;
}

// The value of a JSON number, whatever kind the tree stores it as; nothing for values that
// are not numbers, NaN and the infinities.
std::optional<double> number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return static_cast<double>(value.get<Json::number_integer_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(value.get<Json::number_unsigned_t>());
    case Json::value_t::number_float: {
      double d = value.get<Json::number_float_t>();
      if (!std::isfinite(d)) return std::nullopt;
      return d;
    }
    default:
      return std::nullopt;
  }
}

// When the key is present (null included), or when it is not optional, the value must be a
// string of at most maxBytes bytes.
Status textField(const Json& object, std::string_view key, size_t maxBytes, bool optional) {
  const Json* value = FindMember(object, key);
  if (value == nullptr && optional) return Ok();
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().size() > maxBytes) {
    return failWithKey(key, " 문자열 값을 확인하세요");
  }
  return Ok();
}

// When present the value must be a boolean; null is not one.
Status boolField(const Json& object, std::string_view key) {
  const Json* value = FindMember(object, key);
  if (value != nullptr && !value->is_boolean()) return failWithKey(key, " 사용 여부를 확인하세요");
  return Ok();
}

// When present the value must be a whole finite number from minimum to maximum inclusive.
Status integerField(const Json& object, std::string_view key, double minimum, double maximum) {
  const Json* value = FindMember(object, key);
  if (value == nullptr) return Ok();
  std::optional<double> n = number(*value);
  if (!n || std::trunc(*n) != *n || *n < minimum || *n > maximum) {
    return failWithKey(key, " 정수 범위를 확인하세요");
  }
  return Ok();
}

// The list under the key: an array of at most maxCount elements. An absent optional list
// reads as empty.
Result<const Json*> listField(const Json& object, std::string_view key, size_t maxCount, bool optional) {
  static const Json empty = Json::array();
  const Json* value = FindMember(object, key);
  if (value == nullptr && optional) return &empty;
  if (value == nullptr || !value->is_array() || value->size() > maxCount) {
    return failWithKey(key, " 목록을 확인하세요");
  }
  return value;
}

// A short text that must be one of the allowed kinds exactly; empty passes when optional.
Status knownKind(const Json& object, std::string_view key, Kinds allowed, bool optional) {
  if (Status s = textField(object, key, kMaxKindBytes, optional); !s) return s;
  const Json* value = FindMember(object, key);
  if (value == nullptr) return Ok();
  const std::string& text = value->get_ref<const std::string&>();
  if (text.empty() && optional) return Ok();
  if (!isOneOf(text, allowed)) return Error("지원하지 않는 " + std::string(key) + " 종류입니다");
  return Ok();
}

// Key-value pairs. With the secret rule a pair marked secret may not carry its value: secret
// values belong in the credential store, never in the shared document.
Status validatePairs(const Json& list, bool secretRule) {
  if (!list.is_array() || list.size() > kMaxListItems) return fail(kBadPairList);
  for (const Json& pair : list) {
    if (!pair.is_object()) return fail(kBadPair);
    if (Status s = textField(pair, "key", kMaxNameBytes, false); !s) return s;
    if (Status s = textField(pair, "value", kMaxValueBytes, true); !s) return s;
    if (Status s = boolField(pair, "enabled"); !s) return s;
    if (Status s = boolField(pair, "secret"); !s) return s;
    if (secretRule) {
      const Json* secret = FindMember(pair, "secret");
      const Json* value = FindMember(pair, "value");
      if (secret != nullptr && secret->get<bool>() && value != nullptr &&
          !value->get_ref<const std::string&>().empty()) {
        return fail(kSecretInDocument);
      }
    }
  }
  return Ok();
}

bool validVariableName(std::string_view name) {
  static const Regex pattern("^[A-Za-z_][A-Za-z0-9_.-]{0,199}$");
  return pattern.Matches(name);
}

// An example status is empty, "default", or a decimal integer from 100 to 599.
bool validExampleStatus(std::string_view status) {
  if (status.empty() || status == "default") return true;
  size_t i = 0;
  bool negative = false;
  if (status[0] == '+' || status[0] == '-') {
    negative = status[0] == '-';
    i = 1;
  }
  if (i == status.size()) return false;
  long value = 0;
  for (; i < status.size(); ++i) {
    char c = status[i];
    if (c < '0' || c > '9') return false;
    // Past 1000 the exact value no longer matters; capping keeps long digit runs from
    // overflowing.
    value = std::min(value * 10 + (c - '0'), 1000L);
  }
  if (negative) value = -value;
  return value >= 100 && value <= 599;
}

bool hasSuffixIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return ToLowerASCII(text.substr(text.size() - suffix.size())) == suffix;
}

// A path below the workspace's protos/ folder. Backslashes count as separators so that a
// path written on another system cannot climb out or reach into git's own folder.
Status validateProtoPath(const Json& value) {
  if (!value.is_string()) return fail(kBadProtoList);
  const std::string& path = value.get_ref<const std::string&>();
  constexpr std::string_view kLineBreaksAndNUL("\0\r\n", 3);
  if (path.size() > kMaxProtoPathBytes || path.find_first_of(kLineBreaksAndNUL) != std::string::npos ||
      !hasSuffixIgnoringCase(path, ".proto")) {
    return fail(kBadProtoList);
  }
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  std::string_view rest = slashed;
  while (true) {
    size_t cut = rest.find('/');
    std::string_view segment = rest.substr(0, cut);
    if (segment == ".." || segment == ".git") return fail(kBadProtoPath);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return Ok();
}

Status validateChecks(const Json& request) {
  Result<const Json*> checks = listField(request, "tests", kMaxChecks, false);
  if (!checks) return checks.error();
  for (const Json& check : **checks) {
    if (!check.is_object()) return fail(kBadCheck);
    if (Status s = knownKind(check, "type", kCheckTypes, false); !s) return s;
    if (Status s = textField(check, "name", kMaxNameBytes, true); !s) return s;
    if (Status s = textField(check, "path", kMaxNameBytes, true); !s) return s;
    if (Status s = boolField(check, "enabled"); !s) return s;
  }
  return Ok();
}

Status validateExtractions(const Json& request) {
  Result<const Json*> extractions = listField(request, "extract", kMaxExtractions, false);
  if (!extractions) return extractions.error();
  for (const Json& extraction : **extractions) {
    if (!extraction.is_object()) return fail(kBadExtraction);
    if (Status s = textField(extraction, "path", kMaxNameBytes, false); !s) return s;
    const Json* variable = FindMember(extraction, "variable");
    if (variable == nullptr || !variable->is_string() || !validVariableName(variable->get_ref<const std::string&>())) {
      return fail(kBadVariableName);
    }
    if (Status s = boolField(extraction, "enabled"); !s) return s;
  }
  return Ok();
}

Status validateExamples(const Json& request) {
  Result<const Json*> examples = listField(request, "examples", kMaxExamples, true);
  if (!examples) return examples.error();
  for (const Json& example : **examples) {
    if (!example.is_object()) return fail(kBadExample);
    for (std::string_view key : {"name", "status", "contentType"}) {
      if (Status s = textField(example, key, kMaxNameBytes, true); !s) return s;
    }
    if (Status s = textField(example, "body", kMaxValueBytes, true); !s) return s;
    const Json* status = FindMember(example, "status");
    if (status != nullptr && !validExampleStatus(status->get_ref<const std::string&>())) {
      return fail(kBadExampleStatus);
    }
  }
  return Ok();
}

Status validateGrpc(const Json& request) {
  const Json* grpc = FindMember(request, "grpc");
  if (grpc == nullptr) return Ok();
  if (!grpc->is_object()) return fail(kBadGrpc);
  if (Status s = textField(*grpc, "method", kMaxGrpcMethodBytes, true); !s) return s;
  Result<const Json*> protoFiles = listField(*grpc, "protoFiles", kMaxProtoFiles, true);
  if (!protoFiles) return protoFiles.error();
  for (const Json& path : **protoFiles) {
    if (Status s = validateProtoPath(path); !s) return s;
  }
  return Ok();
}

// The parts of a request below its identity, address, method and pair lists; body, auth and
// settings are known to be objects here.
Status validateRequest(const Json& request) {
  if (Status s = knownKind(request, "protocol", kProtocols, true); !s) return s;
  if (const Json* order = FindMember(request, "order"); order != nullptr && !number(*order)) {
    return fail(kBadOrder);
  }

  const Json& body = *FindMember(request, "body");
  if (Status s = knownKind(body, "mode", kBodyModes, false); !s) return s;
  for (std::string_view key : {"text", "query", "variables"}) {
    if (Status s = textField(body, key, kMaxValueBytes, true); !s) return s;
  }
  if (const Json* fields = FindMember(body, "fields"); fields != nullptr) {
    if (Status s = validatePairs(*fields, false); !s) return s;
  }

  const Json& auth = *FindMember(request, "auth");
  if (Status s = knownKind(auth, "type", kAuthTypes, false); !s) return s;
  for (std::string_view key : {"token", "username", "password", "key", "value"}) {
    if (Status s = textField(auth, key, kMaxAuthFieldBytes, true); !s) return s;
  }
  if (Status s = knownKind(auth, "in", kAPIKeyPlaces, true); !s) return s;

  const Json& settings = *FindMember(request, "settings");
  if (Status s = integerField(settings, "timeout", 0, kMaxTimeoutMs); !s) return s;
  if (Status s = boolField(settings, "followRedirects"); !s) return s;

  if (Status s = textField(request, "description", kMaxValueBytes, true); !s) return s;

  if (const Json* scripts = FindMember(request, "scripts"); scripts != nullptr) {
    if (!scripts->is_object()) return fail(kBadScripts);
    if (Status s = textField(*scripts, "preRequest", kMaxScriptBytes, true); !s) return s;
    if (Status s = textField(*scripts, "tests", kMaxScriptBytes, true); !s) return s;
  }

  if (Status s = validateChecks(request); !s) return s;
  if (Status s = validateExtractions(request); !s) return s;
  if (Status s = validateExamples(request); !s) return s;

  if (const Json* stream = FindMember(request, "stream"); stream != nullptr) {
    if (!stream->is_object()) return fail(kBadStream);
    if (Status s = integerField(*stream, "maxMessages", 0, kMaxStreamMessages); !s) return s;
    if (Status s = integerField(*stream, "durationMs", 0, kMaxStreamDurationMs); !s) return s;
  }

  return validateGrpc(request);
}

bool isText(const Json* value) { return value != nullptr && value->is_string(); }
const std::string& text(const Json* value) { return value->get_ref<const std::string&>(); }

// Absent, null or a string.
bool isOptionalReference(const Json* value) { return value == nullptr || value->is_null() || value->is_string(); }

// An upper bound of the document's encoded size that needs no look at the text inside
// strings: a byte of text encodes to at most six bytes ("\u001f"), a scalar other than a
// text to at most 32 ("-2.2250738585072014e-308" is 24), and every member or element adds
// its quotes, colon and comma. Counting the exact size means escaping and checking every
// text, so it is done only when this bound is over the limit.
size_t encodedSizeBound(const Json& doc) {
  constexpr size_t kMaxBytesPerTextByte = 6;
  constexpr size_t kMaxScalarBytes = 32;
  size_t bound = 0;
  std::vector<const Json*> pending{&doc};
  while (!pending.empty()) {
    const Json& value = *pending.back();
    pending.pop_back();
    switch (value.type()) {
      case Json::value_t::object:
        bound += 2;
        for (const auto& [key, child] : value.get_ref<const Json::object_t&>()) {
          bound += kMaxBytesPerTextByte * key.size() + 4;  // quotes, colon, comma
          pending.push_back(&child);
        }
        break;
      case Json::value_t::array:
        bound += 2 + value.size();  // brackets and commas
        for (const Json& child : value.get_ref<const Json::array_t&>()) pending.push_back(&child);
        break;
      case Json::value_t::string:
        bound += kMaxBytesPerTextByte * value.get_ref<const std::string&>().size() + 2;
        break;
      default:
        bound += kMaxScalarBytes;
        break;
    }
  }
  return bound;
}

bool withinSizeLimit(const Json& doc) {
  return encodedSizeBound(doc) <= kMaxDocumentBytes || EncodedJsonSize(doc) <= kMaxDocumentBytes;
}

// The size check is the costly one for a plain tree, so it runs only when the checks before
// it passed.
template <class SizeCheck>
Status validateWorkspaceHeader(const Json& doc, SizeCheck withinSize) {
  const Json* schema = FindMember(doc, "schema");
  const Json* id = FindMember(doc, "id");
  const Json* name = FindMember(doc, "name");
  std::optional<double> version = schema ? number(*schema) : std::nullopt;
  if (!version || *version != kSchemaVersion || !isText(id) || !ValidID(text(id)) || !isText(name) ||
      IsBlank(text(name))) {
    return fail(kBadWorkspace);
  }
  if (text(name).size() > kMaxNameBytes) return fail(kBadWorkspace);
  if (!withinSize()) return fail(kTooLarge);
  if (const Json* enabled = FindMember(doc, "scriptsEnabled"); enabled && !enabled->is_boolean()) {
    return fail(kBadScriptsEnabled);
  }
  return Ok();
}

// A list as the whole-document checks see it: its elements with their own checks, or no
// list at all (the key is missing or holds something else).
struct CheckedElement {
  const Json* value;
  const ItemChecks* checks;
};
struct CheckedList {
  bool present = false;
  size_t size = 0;
  std::vector<CheckedElement> elements;  // for a list over the limit, only the first ones
};
using CheckedLists = std::array<CheckedList, 3>;

struct Folder {
  std::string_view id;
  std::string_view parent;  // empty at the top level
};

std::string_view referenceText(const Json* value) {
  return isText(value) ? std::string_view(text(value)) : std::string_view();
}

// Identity of every listed element: unique ids across the whole document and usable names.
// Records each folder with its parent for the tree check.
Status validateIdentities(const Json& header, const CheckedLists& lists, std::vector<Folder>& folders) {
  std::unordered_set<std::string_view> used{text(FindMember(header, "id"))};
  for (ListKind kind : kListKinds) {
    const CheckedList& list = lists[static_cast<size_t>(kind)];
    if (!list.present || list.size > kMaxListItems) {
      return failWithKey(ListKey(kind), " 목록을 확인하세요");
    }
    for (const CheckedElement& element : list.elements) {
      if (!element.checks->identityOK) return fail(kBadItem);
      std::string_view id = text(FindMember(*element.value, "id"));
      if (!used.insert(id).second) return fail(kBadItem);
      if (kind == ListKind::kFolders) {
        if (!element.checks->referenceOK) return fail(kBadParentID);
        folders.push_back({id, referenceText(FindMember(*element.value, "parentId"))});
      }
    }
  }
  return Ok();
}

// Following parent links from any folder must end at the top level without meeting a folder
// twice or a parent that does not exist. A folder whose chain has been walked once is known
// to be sound, so later walks stop there and the whole check stays linear.
Status validateFolderTree(const std::vector<Folder>& folders) {
  std::unordered_map<std::string_view, size_t> index;
  for (size_t i = 0; i < folders.size(); ++i) index.emplace(folders[i].id, i);
  std::vector<bool> sound(folders.size(), false);
  for (size_t start = 0; start < folders.size(); ++start) {
    if (sound[start]) continue;
    std::vector<size_t> chain{start};
    std::unordered_set<size_t> visited{start};
    std::string_view parent = folders[start].parent;
    while (!parent.empty()) {
      auto it = index.find(parent);
      if (it == index.end()) return fail(kMissingParent);
      size_t next = it->second;
      if (visited.count(next) != 0) return fail(kFolderCycle);
      if (sound[next]) break;
      visited.insert(next);
      chain.push_back(next);
      parent = folders[next].parent;
    }
    for (size_t i : chain) sound[i] = true;
  }
  return Ok();
}

// The address, method, pair lists and parts of one request.
std::optional<Error> requestContent(const Json& request) {
  const Json* url = FindMember(request, "url");
  if (!isText(url) || text(url).size() > kMaxURLBytes) return fail(kBadURL);
  const Json* method = FindMember(request, "method");
  if (!isText(method) || !isOneOf(text(method), kMethods)) return fail(kBadMethod);
  for (std::string_view key : {"query", "headers", "variables"}) {
    const Json* pairs = FindMember(request, key);
    if (Status s = validatePairs(pairs ? *pairs : nullJson(), false); !s) return s.error();
  }
  for (std::string_view key : {"body", "auth", "settings"}) {
    const Json* part = FindMember(request, key);
    if (part == nullptr || !part->is_object()) return fail(kBadRequestParts);
  }
  if (Status s = validateRequest(request); !s) return s.error();
  return std::nullopt;
}

std::optional<Error> environmentContent(const Json& environment) {
  const Json* values = FindMember(environment, "values");
  if (Status s = validatePairs(values ? *values : nullJson(), true); !s) return s.error();
  return std::nullopt;
}

bool usableIdentity(const Json& item) {
  const Json* id = FindMember(item, "id");
  const Json* name = FindMember(item, "name");
  return isText(id) && ValidID(text(id)) && isText(name) && !IsBlank(text(name)) && text(name).size() <= kMaxNameBytes;
}

template <class SizeCheck>
Status validateChecked(const Json& header, const CheckedLists& lists, SizeCheck withinSize) {
  if (Status s = validateWorkspaceHeader(header, withinSize); !s) return s;

  std::vector<Folder> folders;
  if (Status s = validateIdentities(header, lists, folders); !s) return s;
  if (Status s = validateFolderTree(folders); !s) return s;

  const Json* globals = FindMember(header, "globals");
  if (Status s = validatePairs(globals ? *globals : nullJson(), true); !s) return s;
  for (const CheckedElement& environment : lists[static_cast<size_t>(ListKind::kEnvironments)].elements) {
    if (environment.checks->content) return *environment.checks->content;
  }

  std::unordered_set<std::string_view> folderIDs;
  for (const Folder& folder : folders) folderIDs.insert(folder.id);
  for (const CheckedElement& request : lists[static_cast<size_t>(ListKind::kRequests)].elements) {
    if (!request.checks->referenceOK) return fail(kBadRequestFolderID);
    std::string_view folderID = referenceText(FindMember(*request.value, "folderId"));
    if (!folderID.empty() && folderIDs.count(folderID) == 0) return fail(kMissingRequestFolder);
    if (request.checks->content) return *request.checks->content;
  }
  return Ok();
}

}  // namespace

ItemChecks CheckItem(ListKind kind, const Json& item) {
  ItemChecks checks;
  checks.identityOK = usableIdentity(item);
  switch (kind) {
    case ListKind::kRequests:
      checks.referenceOK = isOptionalReference(FindMember(item, "folderId"));
      checks.content = requestContent(item);
      break;
    case ListKind::kFolders:
      checks.referenceOK = isOptionalReference(FindMember(item, "parentId"));
      break;
    case ListKind::kEnvironments:
      checks.content = environmentContent(item);
      break;
  }
  return checks;
}

Status Validate(const Json& doc) {
  // A plain tree has no cached facts: every element is checked here, once.
  CheckedLists lists;
  std::array<std::vector<ItemChecks>, 3> checks;
  for (ListKind kind : kListKinds) {
    const Json* list = FindMember(doc, ListKey(kind));
    if (list == nullptr || !list->is_array()) continue;
    auto& slot = lists[static_cast<size_t>(kind)];
    auto& facts = checks[static_cast<size_t>(kind)];
    slot.present = true;
    slot.size = list->size();
    // A list over the limit fails before any element is looked at.
    if (slot.size > kMaxListItems) continue;
    facts.reserve(slot.size);
    for (const Json& element : *list) {
      facts.push_back(CheckItem(kind, element));
      slot.elements.push_back({&element, &facts.back()});
    }
  }
  return validateChecked(doc, lists, [&doc] { return withinSizeLimit(doc); });
}

Status Validate(const Document& doc) {
  CheckedLists lists;
  for (ListKind kind : kListKinds) {
    const ItemList* items = doc.list(kind);
    if (items == nullptr) continue;
    auto& slot = lists[static_cast<size_t>(kind)];
    slot.present = true;
    slot.size = items->size();
    slot.elements.reserve(items->size());
    for (const ItemPtr& item : *items) slot.elements.push_back({&item->value, &item->checks});
  }
  return validateChecked(doc.header(), lists, [&doc] { return doc.EncodedSize() <= kMaxDocumentBytes; });
}

}  // namespace corvane::model
