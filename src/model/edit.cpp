#include "model/edit.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/validation.h"

namespace corvane::model {

namespace {

constexpr std::string_view kUnsupportedCommand = "지원하지 않는 편집 명령입니다";
constexpr std::string_view kNothingToUpdate = "수정할 항목을 찾지 못했습니다";
// Appended to the name of a duplicated request.
constexpr std::string_view kCopySuffix = " 복사";
constexpr std::string_view kBatch = "batch";

const Json& emptyObject() {
  static const Json value = Json::object();
  return value;
}

const Json::array_t& emptyArray() {
  static const Json::array_t value;
  return value;
}

// The member of an object, or nullptr when the value is not an object or lacks the key.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string_view typeOf(const Json& command) {
  const Json* type = member(command, "type");
  if (type == nullptr || !type->is_string()) return {};
  return type->get_ref<const std::string&>();
}

// Arguments that are absent, null or not an object count as no arguments.
const Json& argsOf(const Json& command) {
  const Json* args = member(command, "args");
  return args != nullptr && args->is_object() ? *args : emptyObject();
}

// A batch's inner commands; a missing or non-array list is an empty batch.
const Json::array_t& commandsOf(const Json& command) {
  const Json* commands = member(command, "commands");
  return commands != nullptr && commands->is_array() ? commands->get_ref<const Json::array_t&>()
                                                     : emptyArray();
}

// The list stored under key, or nullptr when it is missing or not an array.
Json::array_t* listOf(Json& doc, const char* key) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return nullptr;
  return &it->get_ref<Json::array_t&>();
}

// True when the element is an object whose id is the given string id.
bool hasID(const Json& element, const Json* id) {
  if (id == nullptr || !id->is_string()) return false;
  const Json* own = member(element, "id");
  return own != nullptr && own->is_string() &&
         own->get_ref<const std::string&>() == id->get_ref<const std::string&>();
}

// Sets every member of `overrides` on `target`. The values go in as copies, so the result
// shares nothing with the command and is in copied form throughout; Copy is also safe on
// hostile nesting where nlohmann's own copy would recurse.
void overlay(Json& target, const Json& overrides, bool keepID) {
  Json fresh = Copy(overrides);
  for (auto& [key, value] : fresh.get_ref<Json::object_t&>()) {
    if (keepID && key == "id") continue;
    target[key] = std::move(value);
  }
}

// Each command reports whether it changed the document, or the error that stopped it.
using Outcome = Result<bool>;

Outcome addTo(Json& doc, const char* list, const Json& defaults, const Json& args,
              const char* argKey) {
  // A root that is not an object has nowhere to put the item; validation reports the root.
  if (!doc.is_object()) return false;
  Json item = Copy(defaults);
  const Json* given = member(args, argKey);
  if (given != nullptr && given->is_object()) overlay(item, *given, /*keepID=*/false);
  Json& items = doc[list];
  if (!items.is_array()) items = Json::array();
  items.push_back(std::move(item));
  return true;
}

Outcome updateIn(Json& doc, const char* list, const Json& args) {
  const Json* id = member(args, "id");
  const Json* patch = member(args, "patch");
  bool matched = false;
  if (Json::array_t* items = listOf(doc, list)) {
    for (Json& item : *items) {
      if (!hasID(item, id)) continue;
      matched = true;
      if (patch != nullptr && patch->is_object()) overlay(item, *patch, /*keepID=*/true);
    }
  }
  if (!matched) return Error(std::string(kNothingToUpdate));
  return true;
}

Outcome removeFrom(Json& doc, const char* list, const Json& args) {
  Json::array_t* items = listOf(doc, list);
  if (items == nullptr) return false;
  const Json* id = member(args, "id");
  auto kept = std::remove_if(items->begin(), items->end(),
                             [&](const Json& item) { return hasID(item, id); });
  if (kept == items->end()) return false;
  items->erase(kept, items->end());
  return true;
}

Outcome duplicateRequest(Json& doc, const Json& args) {
  Json::array_t* requests = listOf(doc, "requests");
  if (requests == nullptr) return false;
  const Json* id = member(args, "id");
  auto source = std::find_if(requests->begin(), requests->end(),
                             [&](const Json& request) { return hasID(request, id); });
  if (source == requests->end()) return false;
  Json copy = Copy(*source);
  // A source without a text name (only possible in a document that fails validation anyway)
  // is named like a new request, so the copy never carries a name built from a non-text.
  const Json* name = member(*source, "name");
  std::string copyName = name != nullptr && name->is_string() ? name->get<std::string>()
                                                              : std::string(kNewRequestName);
  copyName += kCopySuffix;
  copy["id"] = ID();
  copy["name"] = std::move(copyName);
  requests->push_back(std::move(copy));  // may reallocate: `source` is not used afterwards
  return true;
}

Outcome updateWorkspace(Json& doc, const Json& args) {
  if (!doc.is_object()) return false;
  bool changed = false;
  for (const char* key : {"name", "globals", "scriptsEnabled"}) {
    if (const Json* value = member(args, key)) {
      doc[key] = Copy(*value);
      changed = true;
    }
  }
  return changed;
}

Json newFolder() {
  return Json{{"id", ID()}, {"name", std::string(kNewFolderName)}, {"parentId", nullptr}};
}

Json newEnvironment() {
  return Json{{"id", ID()}, {"name", std::string(kNewEnvironmentName)}, {"values", Json::array()}};
}

struct Command {
  std::string_view type;
  Outcome (*carry)(Json& doc, const Json& args);
};

const Command kCommands[] = {
    {"add_request",
     [](Json& doc, const Json& args) { return addTo(doc, "requests", Request(), args, "request"); }},
    {"add_folder",
     [](Json& doc, const Json& args) { return addTo(doc, "folders", newFolder(), args, "folder"); }},
    {"add_environment",
     [](Json& doc, const Json& args) {
       return addTo(doc, "environments", newEnvironment(), args, "environment");
     }},
    {"update_request", [](Json& doc, const Json& args) { return updateIn(doc, "requests", args); }},
    {"update_folder", [](Json& doc, const Json& args) { return updateIn(doc, "folders", args); }},
    {"update_environment",
     [](Json& doc, const Json& args) { return updateIn(doc, "environments", args); }},
    {"update_workspace", updateWorkspace},
    {"remove_request", [](Json& doc, const Json& args) { return removeFrom(doc, "requests", args); }},
    {"remove_folder", [](Json& doc, const Json& args) { return removeFrom(doc, "folders", args); }},
    {"remove_environment",
     [](Json& doc, const Json& args) { return removeFrom(doc, "environments", args); }},
    {"duplicate_request", duplicateRequest},
};

// Runs commands on a document it owns. Every command ends by validating the document, so a
// batch only passes through states that are valid on their own. The document is never
// copied again after the first copy: everything put into it is already in copied form,
// and copying a copied tree gives the same tree, so a second full copy per command would
// only cost time (an edit of a workspace with thousands of requests must stay quick).
// For the same reason a state that has not changed since it last passed is not checked
// again, which keeps empty or no-op commands in a long batch cheap.
class Editor {
 public:
  explicit Editor(Json document) : doc_(std::move(document)) {}

  // Batches are walked with an explicit stack, so deeply nested batches from outside
  // cannot exhaust the call stack.
  Status Run(const Json& command) {
    struct OpenBatch {
      const Json::array_t* commands;
      size_t next = 0;
    };
    std::vector<OpenBatch> batches;
    const Json* pending = &command;
    while (true) {
      if (pending != nullptr) {
        if (typeOf(*pending) == kBatch) {
          batches.push_back({&commandsOf(*pending)});
        } else if (Status status = carry(*pending); !status.ok()) {
          return status;
        }
        pending = nullptr;
      }
      if (batches.empty()) return Ok();
      OpenBatch& innermost = batches.back();
      if (innermost.next < innermost.commands->size()) {
        pending = &(*innermost.commands)[innermost.next++];
        continue;
      }
      batches.pop_back();
      if (Status status = settle(); !status.ok()) return status;
    }
  }

  Json Take() && { return std::move(doc_); }

 private:
  // One command other than a batch. Anything that is not an object reads as an empty
  // command and so has no supported type.
  Status carry(const Json& command) {
    const std::string_view type = typeOf(command);
    const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const Command& c) { return c.type == type; });
    if (known == std::end(kCommands)) return Error(std::string(kUnsupportedCommand));
    Outcome changed = known->carry(doc_, argsOf(command));
    if (!changed.ok()) return changed.error();
    if (*changed) settled_ = false;
    return settle();
  }

  Status settle() {
    if (settled_) return Ok();
    if (Status status = Validate(doc_); !status.ok()) return status;
    settled_ = true;
    return Ok();
  }

  Json doc_;
  bool settled_ = false;  // doc_ has passed validation since its last change
};

}  // namespace

Result<Json> Apply(const Json& document, const Json& command) {
  Editor editor(Copy(document));
  if (Status status = editor.Run(command); !status.ok()) return status.error();
  return std::move(editor).Take();
}

}  // namespace corvane::model
