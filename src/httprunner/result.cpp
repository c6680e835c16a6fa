#include "httprunner/result.h"

namespace corvane::httprunner {

namespace {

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

Json ToJson(const Header& header) { return Json{{"key", header.key}, {"value", header.value}}; }

Json ToJson(const TestResult& test) {
  return Json{{"name", test.name}, {"passed", test.passed}, {"expected", test.expected}, {"actual", test.actual}};
}

Json ToJson(const Result& r) {
  Json headers = Json::array();
  for (const Header& h : r.headers) headers.push_back(ToJson(h));
  Json tests = Json::array();
  for (const TestResult& t : r.tests) tests.push_back(ToJson(t));
  Json extracted = Json::object();
  for (const auto& [name, value] : r.extractedPreview) extracted[name] = value;
  Json out{{"id", r.id},
           {"requestId", r.requestId},
           {"method", r.method},
           {"url", r.url},
           {"status", r.status},
           {"statusText", r.statusText},
           {"headers", std::move(headers)},
           {"body", r.body},
           {"bodyBase64", r.bodyBase64},
           {"contentType", r.contentType},
           {"bytes", r.bytes},
           {"duration", r.duration},
           {"startedAt", r.startedAt},
           {"tests", std::move(tests)},
           {"extracted", std::move(extracted)}};
  if (r.redacted) out["redacted"] = true;
  if (!r.error.empty()) out["error"] = r.error;
  return out;
}

Result FromJson(const Json& value) {
  Result r;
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
      TestResult test{StringMember(t, "name"), BoolMember(t, "passed"), Json(), Json()};
      if (auto e = t.find("expected"); e != t.end()) test.expected = *e;
      if (auto a = t.find("actual"); a != t.end()) test.actual = *a;
      r.tests.push_back(std::move(test));
    }
  }
  if (auto it = value.find("extracted"); it != value.end() && it->is_object()) {
    for (const auto& [name, v] : it->items()) {
      if (v.is_string()) r.extractedPreview[name] = v.get<std::string>();
    }
  }
  r.redacted = BoolMember(value, "redacted");
  r.error = StringMember(value, "error");
  return r;
}

}  // namespace corvane::httprunner
