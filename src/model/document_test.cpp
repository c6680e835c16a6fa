/*
 * Checks that taking a tree apart into a Document and putting it back changes nothing, and that
 * edits through Apply share the pieces they leave alone. Round trips compare Encode, EncodedSize
 * and ToJson against the original tree, for full workspaces, empty objects, non-object roots and
 * lists that are not arrays or hold non-objects. The edit tests compare item, list and header
 * pointers before and after. They also check that a failed batch leaves the source document as it
 * was and that adding to a missing list creates it.
 */
#include "model/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/edit.h"
#include "model/model.h"
#include "model/validation.h"

namespace corvane::model {
namespace {

// Adds requests - 1 requests to a new document, none for 1, with names holding quotes and a
// newline so escaping is exercised, plus one folder and an unknown top-level member.
Json workspaceWith(int requests) {
  Json doc = New("문서");
  for (int i = 1; i < requests; ++i) {
    Json request = Request();
    request["name"] = "요청 " + std::to_string(i) + " \"따옴표\"\n";
    doc["requests"].push_back(request);
  }
  doc["folders"].push_back(Json{{"id", "f1"}, {"name", "폴더"}, {"parentId", nullptr}});
  // "zzz" sorts after the list keys, so encoding must go on writing members past the placeholders.
  doc["zzz"] = Json{{"unknown", {1, 2.5, "x"}}};
  return Copy(doc);
}

TEST(Document, EncodingAndCopyMatchTheTree) {
  // The cases include "requests" as a string, an empty folders array and an environment list with
  // a bare 7; each must encode byte for byte as the tree does.
  std::vector<Json> cases = {
      workspaceWith(3),
      workspaceWith(1),
      Json::object(),
      Json::array({1, 2}),
      "text",
      Json{{"requests", "not a list"}, {"folders", Json::array()}, {"a", nullptr}},
      Json{{"environments", Json::array({Json{{"id", "e"}, {"values", Json::array()}}, 7})}},
  };
  for (const Json& tree : cases) {
    Document doc = Document::FromJson(tree);
    EXPECT_EQ(doc.Encode(), EncodeJson(tree)) << tree.dump();
    EXPECT_EQ(doc.EncodedSize(), EncodeJson(tree).size()) << tree.dump();
    EXPECT_TRUE(JsonEqual(doc.ToJson(), tree)) << tree.dump();
  }
}

TEST(Document, ListsThatAreNotArraysStayInTheHeader) {
  Document doc = Document::FromJson(Json{{"requests", "x"}, {"folders", Json::array()}});
  EXPECT_EQ(doc.list(ListKind::kRequests), nullptr);
  EXPECT_EQ(doc.header()["requests"], "x");
  ASSERT_NE(doc.list(ListKind::kFolders), nullptr);
  EXPECT_EQ(doc.list(ListKind::kEnvironments), nullptr);
}

TEST(Document, AnEditSharesWhatItDidNotChange) {
  Document before = Document::FromJson(workspaceWith(50));
  ASSERT_TRUE(Validate(before).ok());
  const ItemList& requests = *before.list(ListKind::kRequests);
  std::string target(requests[10]->id());
  std::string encodedBefore = before.Encode();

  // Only the name is patched, so the id and every other request stay as they were.
  auto after =
      Apply(before, Json{{"type", "update_request"}, {"args", {{"id", target}, {"patch", {{"name", "바뀐 이름"}}}}}});
  ASSERT_TRUE(after.ok()) << after.error().message();

  // The old document is untouched, and every other item is the very same object.
  EXPECT_EQ(before.Encode(), encodedBefore);
  const ItemList& changed = *after->list(ListKind::kRequests);
  ASSERT_EQ(changed.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    if (i == 10) {
      // A new Item replaces the edited one, with its cached text rebuilt from the new value.
      EXPECT_NE(changed[i], requests[i]);
      EXPECT_EQ(changed[i]->value["name"], "바뀐 이름");
      EXPECT_EQ(changed[i]->encoded, EncodeJson(changed[i]->value));
    } else {
      EXPECT_EQ(changed[i], requests[i]) << i;
    }
  }
  // Folders and header were not touched, so the same shared pointers carry over.
  EXPECT_EQ(after->sharedList(ListKind::kFolders), before.sharedList(ListKind::kFolders));
  EXPECT_EQ(after->sharedHeader(), before.sharedHeader());
  EXPECT_FALSE(after->SameAs(before));
  // A copied Document shares all its pieces, so it is SameAs the original.
  EXPECT_TRUE(before.SameAs(Document(before)));

  // The pieces give the same result as the whole tree would.
  auto whole = Apply(before.ToJson(),
                     Json{{"type", "update_request"}, {"args", {{"id", target}, {"patch", {{"name", "바뀐 이름"}}}}}});
  ASSERT_TRUE(whole.ok());
  // Editing the whole tree gives the same bytes as editing the pieces.
  EXPECT_EQ(after->Encode(), EncodeJson(*whole));
}

TEST(Document, AFailedEditInABatchKeepsNothing) {
  Document before = Document::FromJson(workspaceWith(2));
  std::string encoded = before.Encode();
  // The third command names a missing id, so the batch fails after two commands that did change
  // the working copy.
  Json batch{{"type", "batch"},
             {"commands",
              {Json{{"type", "add_request"}}, Json{{"type", "update_workspace"}, {"args", {{"name", "새 이름"}}}},
               Json{{"type", "update_request"}, {"args", {{"id", "missing"}, {"patch", Json::object()}}}}}}};
  auto after = Apply(before, batch);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().message(), "수정할 항목을 찾지 못했습니다");
  // The source keeps its bytes because the edits went only to the editor's own copies.
  EXPECT_EQ(before.Encode(), encoded);
}

TEST(Document, AddingToAMissingListCreatesIt) {
  Json tree = workspaceWith(1);
  // Without the key, the environments slot starts null.
  tree.erase("environments");
  Document before = Document::FromJson(tree);
  EXPECT_EQ(before.list(ListKind::kEnvironments), nullptr);
  auto after = Apply(before, Json{{"type", "add_environment"}});
  ASSERT_TRUE(after.ok()) << after.error().message();
  ASSERT_NE(after->list(ListKind::kEnvironments), nullptr);
  EXPECT_EQ(after->list(ListKind::kEnvironments)->size(), 1u);
  // The new list's key was added to the header, so encoding still matches the rebuilt tree.
  EXPECT_EQ(after->Encode(), EncodeJson(after->ToJson()));
}

}  // namespace
}  // namespace corvane::model
