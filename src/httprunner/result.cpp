/*
 * Converts Result records to and from JSON, and computes the length of the encoded ToJson output
 * without building it. ToJson builds each object through ObjectBuilder, which inserts every member
 * at the end of the map, so members are added in ascending byte order of their names. EncodedSize
 * visits the same members in the same order and adds the quotes, colons, commas and brackets.
 * FromJson reads leniently: a member that is absent or of the wrong type leaves its field at the
 * default. privateBody, privateHeaders and extracted are neither written nor read.
 */
#include "httprunner/result.h"

#include "base/json_members.h"

namespace corvane::httprunner {

namespace {

// A missing or non-array member gives an empty list, and elements that are not objects are
// skipped.
std::vector<Header> Headers(const Json& object, const char* key) {
  std::vector<Header> out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const Json& h : *it) {
    if (h.is_object()) out.push_back({StringMember(h, "key"), StringMember(h, "value")});
  }
  return out;
}

}  // namespace

// Objects are built member by member in the order of their names, so that each member goes
// in at the end of the map without a search and without a temporary list of pairs: results
// are turned into JSON for every record and history file written.
class ObjectBuilder {
 public:
  // members_ refers into value_'s own object, which works because value_ is declared first. After
  // take() moves value_ out, the builder must not be used again.
  ObjectBuilder() : value_(Json::value_t::object), members_(value_.get_ref<Json::object_t&>()) {}
  ObjectBuilder& add(std::string name, Json value) {
    // The end hint is right only when each name sorts after every name already added.
    members_.emplace_hint(members_.end(), std::move(name), std::move(value));
    return *this;
  }
  Json take() { return std::move(value_); }

 private:
  Json value_;
  Json::object_t& members_;
};

Json ToJson(const Header& header) { return ObjectBuilder().add("key", header.key).add("value", header.value).take(); }

// Names in byte order: actual, expected, name, passed.
Json ToJson(const TestResult& test) {
  return ObjectBuilder()
      .add("actual", test.actual)
      .add("expected", test.expected)
      .add("name", test.name)
      .add("passed", test.passed)
      .take();
}

Json ToJson(const Result& r) {
  Json headers(Json::value_t::array);
  headers.get_ref<Json::array_t&>().reserve(r.headers.size());
  for (const Header& h : r.headers) headers.push_back(ToJson(h));
  Json tests(Json::value_t::array);
  tests.get_ref<Json::array_t&>().reserve(r.tests.size());
  for (const TestResult& t : r.tests) tests.push_back(ToJson(t));
  ObjectBuilder extracted;
  // extractedPreview is a std::map, so its names already arrive in ascending order, as the builder
  // needs.
  for (const auto& [name, value] : r.extractedPreview) extracted.add(name, value);
  ObjectBuilder out;
  out.add("body", r.body)
      .add("bodyBase64", r.bodyBase64)
      .add("bytes", r.bytes)
      .add("contentType", r.contentType)
      .add("duration", r.duration);
  // error and redacted appear only when set. EncodedSize skips them under the same conditions, so
  // the two stay equal.
  if (!r.error.empty()) out.add("error", r.error);
  out.add("extracted", extracted.take()).add("headers", std::move(headers)).add("id", r.id).add("method", r.method);
  if (r.redacted) out.add("redacted", true);
  out.add("requestId", r.requestId)
      .add("startedAt", r.startedAt)
      .add("status", r.status)
      .add("statusText", r.statusText)
      .add("tests", std::move(tests))
      .add("url", r.url);
  return out.take();
}

size_t EncodedSize(const Result& r) {
  // Mirrors ToJson: members in byte order of their names, each "name":value, and the
  // separators between them.
  size_t size = 2;  // {}
  size_t members = 0;
  // Each member costs its quoted name, one colon and its value. The commas between members are
  // added once at the end.
  const auto member = [&](std::string_view name, size_t valueSize) {
    size += EncodedJsonStringSize(name) + 1 + valueSize;
    ++members;
  };
  const auto text = [](std::string_view value) { return EncodedJsonStringSize(value); };
  const auto number = [](const Json& value) { return EncodedJsonSize(value); };
  // An array or object of the given element sizes.
  const auto list = [](size_t count, size_t elements) { return 2 + elements + (count > 0 ? count - 1 : 0); };

  size_t headers = 0;
  for (const Header& h : r.headers)
    headers += list(2, text("key") + 1 + text(h.key) + text("value") + 1 + text(h.value));
  size_t tests = 0;
  for (const TestResult& t : r.tests) {
    tests +=
        list(4, text("actual") + 1 + EncodedJsonSize(t.actual) + text("expected") + 1 + EncodedJsonSize(t.expected) +
                    text("name") + 1 + text(t.name) + text("passed") + 1 + (t.passed ? 4 : 5));
  }
  size_t extracted = 0;
  for (const auto& [name, value] : r.extractedPreview) extracted += text(name) + 1 + text(value);

  member("body", text(r.body));
  member("bodyBase64", text(r.bodyBase64));
  // Numbers are measured by encoding a Json of the value, because their text depends on the
  // encoder's number format.
  member("bytes", number(Json(r.bytes)));
  member("contentType", text(r.contentType));
  member("duration", number(Json(r.duration)));
  if (!r.error.empty()) member("error", text(r.error));
  member("extracted", list(r.extractedPreview.size(), extracted));
  member("headers", list(r.headers.size(), headers));
  member("id", text(r.id));
  member("method", text(r.method));
  if (r.redacted) member("redacted", 4);
  member("requestId", text(r.requestId));
  member("startedAt", text(r.startedAt));
  member("status", number(Json(r.status)));
  member("statusText", text(r.statusText));
  member("tests", list(r.tests.size(), tests));
  member("url", text(r.url));
  // At least 15 members are always counted, so members - 1 commas never underflows.
  return size + members - 1;
}

Result FromJson(const Json& value) {
  Result r;
  // Anything that is not an object gives a default Result.
  if (!value.is_object()) return r;
  r.id = StringMember(value, "id");
  r.requestId = StringMember(value, "requestId");
  r.method = StringMember(value, "method");
  r.url = StringMember(value, "url");
  r.status = static_cast<int>(NumberMember(value, "status"));
  r.statusText = StringMember(value, "statusText");
  r.headers = Headers(value, "headers");
  r.body = StringMember(value, "body");
  r.bodyBase64 = StringMember(value, "bodyBase64");
  r.contentType = StringMember(value, "contentType");
  r.bytes = static_cast<int64_t>(NumberMember(value, "bytes"));
  r.duration = NumberMember(value, "duration");
  r.startedAt = StringMember(value, "startedAt");
  if (auto it = value.find("tests"); it != value.end() && it->is_array()) {
    for (const Json& t : *it) {
      if (!t.is_object()) continue;
      // expected and actual stay null when absent, which ToJson writes back as null; any other
      // JSON type is kept as it is.
      TestResult test{StringMember(t, "name"), BoolMember(t, "passed"), Json(), Json()};
      if (auto e = t.find("expected"); e != t.end()) test.expected = *e;
      if (auto a = t.find("actual"); a != t.end()) test.actual = *a;
      r.tests.push_back(std::move(test));
    }
  }
  if (auto it = value.find("extracted"); it != value.end() && it->is_object()) {
    for (const auto& [name, v] : it->items()) {
      // Values that are not strings are dropped. Only extractedPreview is filled; extracted stays
      // empty.
      if (v.is_string()) r.extractedPreview[name] = v.get<std::string>();
    }
  }
  r.redacted = BoolMember(value, "redacted");
  r.error = StringMember(value, "error");
  return r;
}

}  // namespace corvane::httprunner
