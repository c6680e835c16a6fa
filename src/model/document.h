// Document: a workspace document held as immutable, shared pieces. The three lists
// (requests, folders, environments) are kept as lists of shared items and everything else
// as a small header tree. An edit builds a new Document that shares every item it did not
// touch with the old one, so keeping a hundred versions for undo costs little more than one,
// and an edit of one request in a workspace of thousands copies one request, not the tree.
//
// Each item carries what is known about it on its own: its compact JSON text and the result
// of the checks that look at nothing else. Validation and encoding of a whole document then
// only combine cached facts. The JSON form (ToJson) is the same tree the document was made
// from, and Encode gives exactly the bytes EncodeJson(ToJson()) would.
//
// Thread-safety: a Document is immutable once built; copies share its pieces and may be read
// from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace corvane::model {

// The lists of a document, in the order validation visits them.
enum class ListKind { kRequests = 0, kFolders = 1, kEnvironments = 2 };
inline constexpr std::array<ListKind, 3> kListKinds = {ListKind::kRequests, ListKind::kFolders,
                                                       ListKind::kEnvironments};
// The document key of a list: "requests", "folders" or "environments".
const char* ListKey(ListKind kind);

// What the checks of one list element found, looking at nothing but the element.
struct ItemChecks {
  bool identityOK = false;       // an object with a valid id and a usable name
  bool referenceOK = true;       // folders: parentId, requests: folderId is absent, null or text
  std::optional<Error> content;  // requests and environments: the first fault of their content
};

// Runs the checks of one element of the given list.
ItemChecks CheckItem(ListKind kind, const Json& item);

// One element of a list with its cached facts.
struct Item {
  Json value;
  ItemChecks checks;
  std::string encoded;  // EncodeJson(value)

  static std::shared_ptr<const Item> Make(ListKind kind, Json value);
  // The element's "id" when it is text, else "".
  std::string_view id() const;
};
using ItemPtr = std::shared_ptr<const Item>;
using ItemList = std::vector<ItemPtr>;

class Document {
 public:
  // An empty object: no lists, no header members (it does not pass validation).
  Document();

  // Takes a tree apart. A list key holding an array becomes a list of items; a list key that
  // is missing or holds something else stays in the header as it was.
  static Document FromJson(Json doc);

  // The whole tree (a deep copy of every piece).
  Json ToJson() const;
  // Compact JSON text, equal to EncodeJson(ToJson()); Append adds it to out.
  std::string Encode() const;
  void AppendEncoded(std::string& out) const;
  // Size of Encode() without building it.
  size_t EncodedSize() const;

  // The tree without the lists that are held as items (their keys hold empty arrays).
  const Json& header() const { return *header_; }
  // The items of a list, or nullptr when the document has no such list (missing or not an
  // array, which then stays in the header).
  const ItemList* list(ListKind kind) const { return lists_[static_cast<size_t>(kind)].get(); }
  // The pieces themselves, for code that builds a changed document sharing them.
  const std::shared_ptr<const Json>& sharedHeader() const { return header_; }
  const std::shared_ptr<const ItemList>& sharedList(ListKind kind) const { return lists_[static_cast<size_t>(kind)]; }
  // The item of a list with the given id, or nullptr.
  ItemPtr find(ListKind kind, std::string_view id) const;

  // True when both share every piece: a document compared with a copy of itself. Documents
  // built separately are never the same, even with equal content.
  bool SameAs(const Document& other) const;

  // Builds a document from pieces; list slots left null mean "no such list".
  static Document FromParts(std::shared_ptr<const Json> header, std::array<std::shared_ptr<const ItemList>, 3> lists);

 private:
  std::shared_ptr<const Json> header_;
  std::array<std::shared_ptr<const ItemList>, 3> lists_;
};

}  // namespace corvane::model
