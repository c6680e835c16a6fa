// The JSON index of response bodies against the tree parser. Every text is read by both:
// they must accept the same texts, and for an accepted one every value of the index must be
// the tree's value at the same path, found by the same path lookup. The walks the program
// makes of a body's index (hiding secrets, finding private values) run on it as well, and
// the hidden body written from the index must be the hidden tree's text.

#include "httprunner/json_text.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/redact_result.h"
#include "app/run_scopes.h"
#include "httprunner/assertions.h"
#include "httprunner/body_json.h"
#include "httprunner/redact.h"
#include "httprunner/result.h"
#include "require.h"

namespace {

using corvane::Json;
using corvane::httprunner::JsonText;
namespace hr = corvane::httprunner;

// Paths are looked up from the root for the first values met this close to it: lookups
// scan containers, and more of them would cost more than everything else.
constexpr size_t kMaxLookupDepth = 24;
constexpr size_t kMaxLookups = 2000;

JsonText::Kind KindOf(const Json& value) {
  if (value.is_object()) return JsonText::Kind::kObject;
  if (value.is_array()) return JsonText::Kind::kArray;
  if (value.is_string()) return JsonText::Kind::kString;
  if (value.is_boolean()) return value.get<bool>() ? JsonText::Kind::kTrue : JsonText::Kind::kFalse;
  if (value.is_null()) return JsonText::Kind::kNull;
  return JsonText::Kind::kNumber;
}

// Walks the index and the tree side by side, without recursion: hostile nesting is the
// point of some inputs.
void CompareWithTree(const JsonText& json, const Json& root) {
  struct Visit {
    JsonText::Node node;
    const Json* value;
    std::optional<hr::JsonPath> path;  // while paths are looked up
  };
  std::vector<Visit> pending{{0, &root, hr::JsonPath()}};
  size_t lookups = json.text().size() < (size_t{1} << 16) ? kMaxLookups : 0;
  std::vector<JsonText::Member> members;
  std::deque<std::string> names;
  while (!pending.empty()) {
    Visit visit = std::move(pending.back());
    pending.pop_back();
    const JsonText::Node node = visit.node;
    const Json& value = *visit.value;
    Require(json.kind(node) == KindOf(value), "a value of another kind than the tree's");
    if (visit.path && lookups > 0) {
      --lookups;
      Require(hr::Lookup(json, *visit.path) == node, "the path leads elsewhere in the index");
      Require(hr::Lookup(root, *visit.path) == &value, "the path leads elsewhere in the tree");
    }
    const auto child = [&](JsonText::Node at, const Json& childValue, hr::PathStep step) {
      std::optional<hr::JsonPath> path;
      if (visit.path && visit.path->size() < kMaxLookupDepth && lookups > 0) {
        path = *visit.path;
        path->push_back(std::move(step));
      }
      pending.push_back({at, &childValue, std::move(path)});
    };
    switch (json.kind(node)) {
      case JsonText::Kind::kObject: {
        const auto& object = value.get_ref<const Json::object_t&>();
        json.members(node, members, names);
        Require(members.size() == object.size(), "another number of members");
        auto it = object.begin();
        for (const JsonText::Member& member : members) {
          Require(member.name == it->first, "another member name");
          Require(json.member(node, member.name) == member.value, "member() finds another value");
          child(member.value, it->second, {false, std::string(member.name)});
          ++it;
        }
        break;
      }
      case JsonText::Kind::kArray: {
        const auto& array = value.get_ref<const Json::array_t&>();
        size_t index = 0;
        for (JsonText::Node e = json.first(node); e != json.end(node); e = json.next(e), ++index) {
          Require(index < array.size(), "more elements than the tree's");
          if (index < 4) Require(json.element(node, index) == e, "element() finds another value");
          child(e, array[index], {true, std::to_string(index)});
        }
        Require(index == array.size(), "fewer elements than the tree's");
        Require(!json.element(node, index), "element() past the end");
        break;
      }
      case JsonText::Kind::kString: {
        const std::string text = json.string(node);
        Require(text == value.get_ref<const std::string&>(), "another string");
        if (json.plain(node)) {
          Require(json.plainContent(node) == text, "a plain string's content differs from its value");
          Require(json.raw(node) == corvane::EncodeJson(value), "a plain string is not as EncodeJson writes it");
        }
        break;
      }
      case JsonText::Kind::kNumber:
        Require(json.raw(node) == hr::NumberText(value), "another number");
        break;
      default:
        Require(json.raw(node) == corvane::EncodeJson(value), "another literal");
        break;
    }
  }
}

// The hiding of a body written from its index is the hiding of its tree.
void CompareHiding(const JsonText& json, const Json& tree) {
  static const hr::Redactor hide = hr::NewRedactor({"hunter22", "s3cr3t-value"}, {"x-private"}, {"sig"});
  const Json hidden = hide.value(tree, std::string_view(), 0);
  const std::string compact = hr::EncodeBodyJson(hidden);
  Require(hide.encode(json, 0) == compact, "the hidden body differs from the hidden tree");
  Require(hide.encode(json, 2) == hr::EncodeBodyJsonIndented(hidden), "the indented hidden body differs");
  Require(hide.changes(json) == (compact != hr::EncodeBodyJson(tree)), "changes() is wrong");
  std::string base64;
  const std::string cut = hide.encode(json, 0, 64, &base64);
  Require(compact.compare(0, cut.size(), cut) == 0, "a cut hidden body is not the start of the whole");
}

// The program looks for private values in every JSON response.
void FindPrivateValues(const JsonText& json, const std::string& text) {
  hr::Result result;
  result.privateBody = text;
  corvane::app::RunScopes scopes;
  corvane::app::ResponseSecrets(result, scopes, &json);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<Json> tree = hr::ParseJSON(text);
  const std::optional<JsonText> json = JsonText::Parse(text);
  Require(json.has_value() == tree.has_value(), "the index and the tree parser disagree on accepting the text");
  if (!tree) return 0;
  Require(corvane::DecodeJson(text).ok(), "base's decoder refuses what the tree parser reads");
  CompareWithTree(*json, *tree);
  Require(hr::EncodeBodyJson(json->tree(0)) == hr::EncodeBodyJson(*tree), "tree() differs");
  CompareHiding(*json, *tree);
  FindPrivateValues(*json, text);
  return 0;
}
