#include "model/edit.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/document.h"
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
  return commands != nullptr && commands->is_array() ? commands->get_ref<const Json::array_t&>() : emptyArray();
}

// True when the element is an object whose id is the given string id.
bool hasID(const Item& item, const Json* id) {
  if (id == nullptr || !id->is_string()) return false;
  const Json* own = member(item.value, "id");
  return own != nullptr && own->is_string() && own->get_ref<const std::string&>() == id->get_ref<const std::string&>();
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

Json newFolder() { return Json{{"id", ID()}, {"name", std::string(kNewFolderName)}, {"parentId", nullptr}}; }

Json newEnvironment() {
  return Json{{"id", ID()}, {"name", std::string(kNewEnvironmentName)}, {"values", Json::array()}};
}

// Each command reports whether it changed the document, or the error that stopped it.
using Outcome = Result<bool>;

// Runs commands on its own working copy of a document. Only what a command changes is
// copied: the header on its first change, a list (a vector of shared items) on its first
// change, and each item that is replaced; everything else stays shared with the original.
// Every command ends by validating the document, so a batch only passes through states
// that are valid on their own; a state that has not changed since it last passed is not
// checked again, which keeps empty or no-op commands in a long batch cheap.
class Editor {
 public:
  explicit Editor(const Document& doc) : header_(doc.sharedHeader()) {
    for (ListKind kind : kListKinds) lists_[index(kind)] = doc.sharedList(kind);
  }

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

  Document Take() const { return Document::FromParts(header_, lists_); }

  Outcome add(ListKind kind, const Json& defaults, const Json& args, const char* argKey) {
    // A root that is not an object has nowhere to put the item; validation reports the root.
    if (!header_->is_object()) return false;
    Json item = Copy(defaults);
    const Json* given = member(args, argKey);
    if (given != nullptr && given->is_object()) overlay(item, *given, /*keepID=*/false);
    writableList(kind).push_back(Item::Make(kind, std::move(item)));
    return true;
  }

  Outcome update(ListKind kind, const Json& args) {
    const Json* id = member(args, "id");
    const Json* patch = member(args, "patch");
    const ItemList* items = lists_[index(kind)].get();
    std::vector<size_t> matches;
    for (size_t i = 0; items != nullptr && i < items->size(); ++i) {
      if (hasID(*(*items)[i], id)) matches.push_back(i);
    }
    if (matches.empty()) return Error(std::string(kNothingToUpdate));
    if (patch == nullptr || !patch->is_object()) return true;
    ItemList& list = writableList(kind);
    for (size_t i : matches) {
      Json value = Copy(list[i]->value);
      overlay(value, *patch, /*keepID=*/true);
      list[i] = Item::Make(kind, std::move(value));
    }
    return true;
  }

  Outcome remove(ListKind kind, const Json& args) {
    const ItemList* items = lists_[index(kind)].get();
    const Json* id = member(args, "id");
    if (items == nullptr ||
        std::none_of(items->begin(), items->end(), [&](const ItemPtr& item) { return hasID(*item, id); })) {
      return false;
    }
    std::erase_if(writableList(kind), [&](const ItemPtr& item) { return hasID(*item, id); });
    return true;
  }

  Outcome duplicateRequest(const Json& args) {
    const ItemList* requests = lists_[index(ListKind::kRequests)].get();
    if (requests == nullptr) return false;
    const Json* id = member(args, "id");
    auto source =
        std::find_if(requests->begin(), requests->end(), [&](const ItemPtr& request) { return hasID(*request, id); });
    if (source == requests->end()) return false;
    const Json& original = (*source)->value;
    Json copy = Copy(original);
    // A source without a text name (only possible in a document that fails validation
    // anyway) is named like a new request, so the copy never carries a name built from a
    // non-text.
    const Json* name = member(original, "name");
    std::string copyName =
        name != nullptr && name->is_string() ? name->get<std::string>() : std::string(kNewRequestName);
    copyName += kCopySuffix;
    copy["id"] = ID();
    copy["name"] = std::move(copyName);
    writableList(ListKind::kRequests).push_back(Item::Make(ListKind::kRequests, std::move(copy)));
    return true;
  }

  Outcome updateWorkspace(const Json& args) {
    if (!header_->is_object()) return false;
    bool changed = false;
    for (const char* key : {"name", "globals", "scriptsEnabled"}) {
      if (const Json* value = member(args, key)) {
        writableHeader()[key] = Copy(*value);
        changed = true;
      }
    }
    return changed;
  }

 private:
  static size_t index(ListKind kind) { return static_cast<size_t>(kind); }

  Json& writableHeader() {
    if (!ownHeader_) {
      ownHeader_ = std::make_shared<Json>(Copy(*header_));
      header_ = ownHeader_;
    }
    return *ownHeader_;
  }

  // The list's own copy; a document without the list gets an empty one (and its key).
  ItemList& writableList(ListKind kind) {
    auto& own = ownLists_[index(kind)];
    if (!own) {
      const auto& shared = lists_[index(kind)];
      if (shared) {
        own = std::make_shared<ItemList>(*shared);
      } else {
        own = std::make_shared<ItemList>();
        writableHeader()[ListKey(kind)] = Json::array();
      }
      lists_[index(kind)] = own;
    }
    return *own;
  }

  // One command other than a batch. Anything that is not an object reads as an empty
  // command and so has no supported type.
  Status carry(const Json& command);

  Status settle() {
    if (settled_) return Ok();
    if (Status status = Validate(Take()); !status.ok()) return status;
    settled_ = true;
    return Ok();
  }

  std::shared_ptr<const Json> header_;
  std::shared_ptr<Json> ownHeader_;  // set once the header has been copied for changes
  std::array<std::shared_ptr<const ItemList>, 3> lists_;
  std::array<std::shared_ptr<ItemList>, 3> ownLists_;
  bool settled_ = false;  // the state has passed validation since its last change
};

struct Command {
  std::string_view type;
  Outcome (*carry)(Editor& editor, const Json& args);
};

const Command kCommands[] = {
    {"add_request", [](Editor& e, const Json& args) { return e.add(ListKind::kRequests, Request(), args, "request"); }},
    {"add_folder", [](Editor& e, const Json& args) { return e.add(ListKind::kFolders, newFolder(), args, "folder"); }},
    {"add_environment",
     [](Editor& e, const Json& args) { return e.add(ListKind::kEnvironments, newEnvironment(), args, "environment"); }},
    {"update_request", [](Editor& e, const Json& args) { return e.update(ListKind::kRequests, args); }},
    {"update_folder", [](Editor& e, const Json& args) { return e.update(ListKind::kFolders, args); }},
    {"update_environment", [](Editor& e, const Json& args) { return e.update(ListKind::kEnvironments, args); }},
    {"update_workspace", [](Editor& e, const Json& args) { return e.updateWorkspace(args); }},
    {"remove_request", [](Editor& e, const Json& args) { return e.remove(ListKind::kRequests, args); }},
    {"remove_folder", [](Editor& e, const Json& args) { return e.remove(ListKind::kFolders, args); }},
    {"remove_environment", [](Editor& e, const Json& args) { return e.remove(ListKind::kEnvironments, args); }},
    {"duplicate_request", [](Editor& e, const Json& args) { return e.duplicateRequest(args); }},
};

Status Editor::carry(const Json& command) {
  const std::string_view type = typeOf(command);
  const auto known =
      std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) { return c.type == type; });
  if (known == std::end(kCommands)) return Error(std::string(kUnsupportedCommand));
  Outcome changed = known->carry(*this, argsOf(command));
  if (!changed.ok()) return changed.error();
  if (*changed) settled_ = false;
  return settle();
}

}  // namespace

Result<Document> Apply(const Document& document, const Json& command) {
  Editor editor(document);
  if (Status status = editor.Run(command); !status.ok()) return status.error();
  return editor.Take();
}

Result<Json> Apply(const Json& document, const Json& command) {
  auto applied = Apply(Document::FromJson(Copy(document)), command);
  if (!applied.ok()) return applied.error();
  return applied->ToJson();
}

}  // namespace corvane::model
