#include "model/model.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/ids.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace corvane::model {

Json Request() {
  return Json{
      {"id", ID()},
      {"name", std::string(kNewRequestName)},
      {"folderId", nullptr},
      {"order", 0},
      {"method", "GET"},
      {"protocol", "http"},
      {"url", std::string(kPlaceholderURL)},
      {"query", Json::array()},
      {"headers", Json::array()},
      {"variables", Json::array()},
      {"body", {{"mode", "none"}, {"text", ""}, {"query", ""}, {"variables", "{}"}, {"fields", Json::array()}}},
      {"auth", {{"type", "none"}}},
      {"settings", {{"timeout", kDefaultTimeoutMs}, {"followRedirects", true}}},
      {"tests", Json::array()},
      {"extract", Json::array()},
      {"examples", Json::array()},
      {"description", ""},
      {"scripts", {{"preRequest", ""}, {"tests", ""}}},
  };
}

Json New(std::string_view name) {
  Json doc{
      {"schema", kSchemaVersion},
      {"id", ID()},
      {"name", IsBlank(name) ? std::string(kDefaultWorkspaceName) : std::string(name)},
      {"globals", Json::array()},
      {"folders", Json::array()},
      {"requests", Json::array({Request()})},
      {"environments", Json::array()},
      {"scriptsEnabled", false},
  };
  // Through Copy so that a new document has the same number kinds as a loaded one.
  return Copy(doc);
}

std::string ID() { return NewID(); }

namespace {

// A text as it reads back from the JSON encoding: invalid UTF-8 runs become U+FFFD.
std::string copiedText(const std::string& text) { return ValidUTF8(text) ? text : RepairUTF8(text); }

// A scalar as it reads back from the JSON encoding: every number a double (a negative zero
// is written "-0", which reads back as 0), non-finite numbers and binary values null.
Json copiedScalar(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return copiedText(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return static_cast<double>(value.get<Json::number_integer_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(value.get<Json::number_unsigned_t>());
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      if (!std::isfinite(d)) return nullptr;
      return d == 0 ? 0.0 : d;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// Builds the tree that encoding to JSON and decoding again would give, node by node and
// without the text in between: documents are copied on every edit, and a workspace of
// thousands of requests must stay quick. The walk keeps its own stack, so hostile nesting
// cannot exhaust the call stack.
Json Copy(const Json& doc) {
  struct Frame {
    const Json* source;
    Json* target;
    size_t index = 0;                       // arrays
    Json::object_t::const_iterator member;  // objects
  };
  std::vector<Frame> stack;
  // Fills a target slot from a source value; containers are filled later by their frame.
  const auto start = [&stack](const Json& source, Json& target) {
    if (source.is_object()) {
      target = Json::object();
      stack.push_back({&source, &target, 0, source.get_ref<const Json::object_t&>().begin()});
    } else if (source.is_array()) {
      target = Json::array();
      target.get_ref<Json::array_t&>().reserve(source.size());
      stack.push_back({&source, &target, 0, {}});
    } else {
      target = copiedScalar(source);
    }
  };

  Json root;
  start(doc, root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.source->is_array()) {
      const auto& items = frame.source->get_ref<const Json::array_t&>();
      if (frame.index == items.size()) {
        stack.pop_back();
        continue;
      }
      const Json& item = items[frame.index++];
      auto& copied = frame.target->get_ref<Json::array_t&>();
      copied.emplace_back();       // reserved above, so earlier slots never move
      start(item, copied.back());  // may grow the stack: `frame` is not used afterwards
    } else {
      const auto& members = frame.source->get_ref<const Json::object_t&>();
      if (frame.member == members.end()) {
        stack.pop_back();
        continue;
      }
      const auto& [key, value] = *frame.member;
      ++frame.member;
      // Keys arrive in order, so appending at the end is the cheap insert. Two keys that
      // repair to the same text collide as in the decoder: the later one, in key order,
      // overwrites the earlier one, whose subtree is complete by then.
      auto& copied = frame.target->get_ref<Json::object_t&>();
      auto slot = copied.emplace_hint(copied.end(), copiedText(key), nullptr);
      start(value, slot->second);
    }
  }
  return root;
}

bool ValidID(std::string_view id) {
  static const Regex pattern("^[A-Za-z0-9_-]{1,80}$");
  return pattern.Matches(id);
}

}  // namespace corvane::model
