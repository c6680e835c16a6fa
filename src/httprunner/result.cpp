#include "httprunner/result.h"

namespace corvane::httprunner {

namespace {

std::string Text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double Number(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0;
}

bool Flag(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::vector<Header> Headers(const Json& object, const char* key) {
  std::vector<Header> out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const Json& h : *it) {
    if (h.is_object()) out.push_back({Text(h, "key"), Text(h, "value")});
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
  r.id = Text(value, "id");
  r.requestId = Text(value, "requestId");
  r.method = Text(value, "method");
  r.url = Text(value, "url");
  r.status = static_cast<int>(Number(value, "status"));
  r.statusText = Text(value, "statusText");
  r.headers = Headers(value, "headers");
  r.body = Text(value, "body");
  r.bodyBase64 = Text(value, "bodyBase64");
  r.contentType = Text(value, "contentType");
  r.bytes = static_cast<int64_t>(Number(value, "bytes"));
  r.duration = Number(value, "duration");
  r.startedAt = Text(value, "startedAt");
  if (auto it = value.find("tests"); it != value.end() && it->is_array()) {
    for (const Json& t : *it) {
      if (!t.is_object()) continue;
      TestResult test{Text(t, "name"), Flag(t, "passed"), Json(), Json()};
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
  r.redacted = Flag(value, "redacted");
  r.error = Text(value, "error");
  return r;
}

}  // namespace corvane::httprunner
