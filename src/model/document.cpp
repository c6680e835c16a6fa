/*
 * Splits a workspace JSON tree into a header and up to three lists of shared, immutable items, and
 * puts them back together. FromJson moves each array found under a list key into Items and leaves
 * an empty array in the header as a placeholder; Item::Make caches each element's checks and
 * compact text. ToJson and AppendEncoded rebuild the tree or its text by filling those
 * placeholders, and EncodedSize sums cached sizes, so encoding never re-encodes an item's JSON.
 */
#include "model/document.h"

#include <utility>

#include "base/json_members.h"
#include "model/model.h"

namespace corvane::model {

const char* ListKey(ListKind kind) {
  switch (kind) {
    case ListKind::kRequests:
      return "requests";
    case ListKind::kFolders:
      return "folders";
    case ListKind::kEnvironments:
      return "environments";
  }
  // Reached only for a value outside the enum.
  return "";
}

ItemPtr Item::Make(ListKind kind, Json value) {
  auto item = std::make_shared<Item>();
  // Checks and encoding run before value is moved, while it is still readable.
  item->checks = CheckItem(kind, value);
  item->encoded = EncodeJson(value);
  item->value = std::move(value);
  return item;
}

std::string_view Item::id() const {
  const Json* id = FindMember(value, "id");
  // A missing or non-text id reads as "", which find then compares like any other id.
  return id != nullptr && id->is_string() ? std::string_view(id->get_ref<const std::string&>()) : std::string_view();
}

Document::Document() : header_(std::make_shared<const Json>(Json::object())) {}

Document Document::FromJson(Json doc) {
  std::array<std::shared_ptr<const ItemList>, 3> lists;
  if (doc.is_object()) {
    for (ListKind kind : kListKinds) {
      auto it = doc.find(ListKey(kind));
      // A missing key or a non-array stays in the header untouched, and its list slot stays null.
      if (it == doc.end() || !it->is_array()) continue;
      auto items = std::make_shared<ItemList>();
      auto& elements = it->get_ref<Json::array_t&>();
      items->reserve(elements.size());
      for (Json& element : elements) items->push_back(Item::Make(kind, std::move(element)));
      *it = Json::array();
      lists[static_cast<size_t>(kind)] = std::move(items);
    }
  }
  return FromParts(std::make_shared<const Json>(std::move(doc)), std::move(lists));
}

Document Document::FromParts(std::shared_ptr<const Json> header, std::array<std::shared_ptr<const ItemList>, 3> lists) {
  Document document;
  document.header_ = std::move(header);
  document.lists_ = std::move(lists);
  return document;
}

Json Document::ToJson() const {
  Json doc = Copy(*header_);
  for (ListKind kind : kListKinds) {
    const ItemList* items = list(kind);
    if (items == nullptr) continue;
    // The placeholder is an empty array, so items are appended to it in their list order.
    Json& target = doc[ListKey(kind)];
    auto& elements = target.get_ref<Json::array_t&>();
    elements.reserve(items->size());
    for (const ItemPtr& item : *items) elements.push_back(Copy(item->value));
  }
  return doc;
}

void Document::AppendEncoded(std::string& out) const {
  // A root that is not an object holds no lists and is encoded whole.
  if (!header_->is_object()) {
    out += EncodeJson(*header_);
    return;
  }
  // Members come out in the header's (sorted) order; a list's placeholder is replaced by
  // the cached texts of its items.
  out += '{';
  bool first = true;
  for (const auto& [key, value] : header_->get_ref<const Json::object_t&>()) {
    if (!first) out += ',';
    first = false;
    out += EncodeJson(Json(key));
    out += ':';
    const ItemList* items = nullptr;
    for (ListKind kind : kListKinds) {
      // Only the three list keys that have items get their cached texts; every other member is
      // encoded from the header.
      if (key == ListKey(kind)) items = list(kind);
    }
    if (items == nullptr) {
      out += EncodeJson(value);
      continue;
    }
    out += '[';
    for (size_t i = 0; i < items->size(); ++i) {
      if (i > 0) out += ',';
      out += (*items)[i]->encoded;
    }
    out += ']';
  }
  out += '}';
}

std::string Document::Encode() const {
  std::string out;
  out.reserve(EncodedSize());
  AppendEncoded(out);
  return out;
}

size_t Document::EncodedSize() const {
  // The placeholders' brackets are counted with the header; the items add their text and
  // the commas between them.
  size_t size = EncodedJsonSize(*header_);
  for (const auto& items : lists_) {
    if (items == nullptr) continue;
    for (const ItemPtr& item : *items) size += item->encoded.size();
    // E.g. items with texts {"a":1} and {} add 7 + 2 + 1 comma = 10; the "[]" is already in the
    // header's size.
    if (!items->empty()) size += items->size() - 1;
  }
  return size;
}

ItemPtr Document::find(ListKind kind, std::string_view id) const {
  const ItemList* items = list(kind);
  if (items == nullptr) return nullptr;
  for (const ItemPtr& item : *items) {
    // Linear scan; when ids repeat, the first item with that id is returned.
    if (item->id() == id) return item;
  }
  return nullptr;
}

// Pointer comparison only: equal content held in separate pieces does not count.
bool Document::SameAs(const Document& other) const { return header_ == other.header_ && lists_ == other.lists_; }

}  // namespace corvane::model
