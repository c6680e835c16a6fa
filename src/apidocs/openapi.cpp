#include "apidocs/openapi.h"

#include <algorithm>
#include <set>
#include <utility>

#include "apidocs/address.h"
#include "apidocs/schema.h"
#include "base/json_members.h"
#include "base/regex.h"
#include "base/utf8.h"
#include "model/model.h"
#include "model/validation.h"

namespace corvane::apidocs {

namespace {

constexpr size_t kMaxExamples = 200;
const char* const kSecretParameterNote = "개인 인증값을 입력하세요";

bool SameTextIgnoringCase(std::string_view a, std::string_view b) { return ToLowerASCII(a) == ToLowerASCII(b); }

// The "{name}" parts of a path template, in order.
std::vector<std::string> BracedNames(std::string_view path) {
  std::vector<std::string> names;
  for (size_t open = path.find('{'); open != std::string_view::npos;) {
    size_t end = open + 1;
    while (end < path.size() && path[end] != '{' && path[end] != '}') ++end;
    if (end < path.size() && path[end] == '}' && end > open + 1) {
      names.emplace_back(path.substr(open + 1, end - open - 1));
      open = path.find('{', end + 1);
    } else {
      open = path.find('{', open + 1);
    }
  }
  return names;
}

// The path with every parameter written "{_}", so templates that differ only in parameter
// names compare equal.
std::string PathShape(std::string path) {
  for (const std::string& name : BracedNames(path)) {
    const std::string braced = "{" + name + "}";
    path.replace(path.find(braced), braced.size(), "{_}");
  }
  return path;
}

class Mapper {
 public:
  Status Run(const Json& workspace, const std::string& environmentID) {
    if (Status collected = b_.collectWorkspace(workspace, environmentID); !collected.ok()) return collected;
    const auto base = b_.variables;
    for (const Json& request : ArrayMemberRef(workspace, "requests")) {
      b_.requestID = StringMember(request, "id");
      b_.variables = base;
      MapRequest(request);
    }
    return Ok();
  }

  Generated Finish(const Json& workspace) {
    Json info{{"title", b_.safe(StringMember(workspace, "name"))},
              {"version", "1.0.0"},
              {"description", kDocumentDescription}};
    if (servers_.empty()) servers_.push_back(Json{{"url", "/"}});
    Json document{{"openapi", "3.0.3"},
                  {"info", std::move(info)},
                  {"servers", std::move(servers_)},
                  {"paths", std::move(paths_)}};
    if (!schemes_.empty()) document["components"] = Json{{"securitySchemes", std::move(schemes_)}};
    return Generated{std::move(document), b_.takeIssues()};
  }

 private:
  void MapRequest(const Json& request) {
    const std::string protocol = StringMember(request, "protocol");
    if (!protocol.empty() && protocol != "http" && protocol != "graphql") {
      b_.issue("protocol", "HTTP 이외의 프로토콜은 OpenAPI 작업으로 내보내지 않았습니다");
      return;
    }
    b_.merge(ArrayMemberRef(request, "variables"));

    auto addr = address(b_, StringMember(request, "url"));
    if (!addr) {
      b_.issue("url", "HTTP 주소나 경로를 확인하세요. 이 요청은 생략했습니다");
      return;
    }
    const std::string method = ToLowerASCII(StringMember(request, "method"));
    if (!operationKeys_.insert(method + " " + PathShape(addr->path)).second) {
      b_.issue("url", "같은 HTTP 메서드와 경로 패턴이 겹쳐 뒤의 요청을 생략했습니다");
      return;
    }

    Json operation{{"operationId", "request_" + b_.requestID},
                   {"summary", b_.safe(StringMember(request, "name"))},
                   {"responses", Responses(request)},
                   {"servers", Json::array({{{"url", addr->server}}})}};
    if (const std::string description = StringMember(request, "description"); !description.empty()) {
      operation["description"] = b_.safe(description);
    }
    const Json serverEntry{{"url", addr->server}};
    if (std::find(servers_.begin(), servers_.end(), serverEntry) == servers_.end()) servers_.push_back(serverEntry);

    Json parameters = Parameters(request, *addr);
    if (!parameters.empty()) operation["parameters"] = std::move(parameters);
    if (auto body = RequestBody(request)) operation["requestBody"] = std::move(*body);
    if (auto scheme = Security(request)) operation["security"] = Json::array({{{*scheme, Json::array()}}});
    NoteUnconverted(request);
    paths_[addr->path][method] = std::move(operation);
  }

  Json Parameters(const Json& request, const Address& addr) {
    Json parameters = Json::array();
    std::set<std::pair<std::string, std::string>> seen;
    auto add = [&](const char* in, const std::string& name, const std::string& example, bool required) {
      if (!seen.emplace(in, name).second) {
        b_.issue("parameters", "이름과 위치가 같은 파라미터는 하나만 내보냈습니다");
        return;
      }
      Json parameter{{"name", b_.safe(name)}, {"in", in}, {"required", required}, {"schema", {{"type", "string"}}}};
      if (secretBearing(name)) {
        parameter["description"] = kSecretParameterNote;
        parameter["schema"]["writeOnly"] = true;
      } else if (!example.empty()) {
        std::string shown = b_.expand(example);
        if (shown != kRedacted) parameter["example"] = std::move(shown);
      }
      parameters.push_back(std::move(parameter));
    };

    for (const std::string& name : BracedNames(addr.path)) {
      auto it = b_.variables.find(name);
      add("path", name, it == b_.variables.end() ? "" : it->second, true);
    }
    auto written = addr.query;
    std::stable_sort(written.begin(), written.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, values] : written) add("query", name, values.empty() ? "" : values.front(), false);
    for (const Json& entry : ArrayMemberRef(request, "query")) {
      const std::string key = StringMember(entry, "key");
      if (enabled(entry) && !key.empty()) add("query", key, StringMember(entry, "value"), false);
    }
    for (const Json& entry : ArrayMemberRef(request, "headers")) {
      const std::string key = StringMember(entry, "key");
      if (!enabled(entry) || key.empty()) continue;
      // The media types are the request body's and responses' business; credentials are never listed.
      if (SameTextIgnoringCase(key, "Content-Type") || SameTextIgnoringCase(key, "Accept") || secretBearing(key))
        continue;
      add("header", key, StringMember(entry, "value"), false);
    }
    return parameters;
  }

  std::optional<Json> RequestBody(const Json& request) {
    const Json& body = ObjectMemberRef(request, "body");
    const std::string mode = StringMember(body, "mode");
    std::string mediaType;
    std::optional<Json> value;
    if (mode.empty() || mode == "none") return std::nullopt;
    if (mode == "json") {
      mediaType = "application/json";
      auto parsed = DecodeJson(StringMember(body, "text"));
      if (parsed.ok()) {
        value = b_.sanitize(*parsed, "", 0);
      } else {
        b_.issue("body", "JSON 문법이 올바르지 않아 본문 예시를 생략했습니다");
      }
    } else if (mode == "text") {
      mediaType = "text/plain";
      for (const Json& header : ArrayMemberRef(request, "headers")) {
        if (!enabled(header) || !SameTextIgnoringCase(StringMember(header, "key"), "Content-Type")) continue;
        // An empty value would make an empty media type, which no reader accepts.
        if (const std::string given = b_.safe(TrimUnicodeSpace(StringMember(header, "value"))); !given.empty()) {
          mediaType = given;
        }
      }
      value = b_.safe(StringMember(body, "text"));
    } else if (mode == "graphql") {
      mediaType = "application/json";
      b_.issue("body", "GraphQL 실행 본문을 HTTP JSON 예시로 내보냈으며 GraphQL 스키마는 포함하지 않았습니다");
      auto variables = DecodeJson(StringMember(body, "variables"));
      Json example{{"query", StringMember(body, "query")}, {"variables", Json::object()}};
      if (variables.ok() && variables->is_object()) {
        example["variables"] = std::move(*variables);
      } else {
        b_.issue("body/variables", "GraphQL 변수 문법이 올바르지 않아 빈 객체로 내보냈습니다");
      }
      value = b_.sanitize(example, "", 0);
    } else if (mode == "urlencoded") {
      mediaType = "application/x-www-form-urlencoded";
      Json fields = Json::object();
      for (const Json& field : ArrayMemberRef(body, "fields")) {
        const std::string key = StringMember(field, "key");
        if (enabled(field) && !key.empty()) fields[key] = StringMember(field, "value");
      }
      value = b_.sanitize(fields, "", 0);
    } else {
      b_.issue("body", "지원하지 않는 본문 형식은 문서에서 생략했습니다");
      return std::nullopt;
    }
    Json media{{"schema", Json::object()}};
    if (value) {
      media["schema"] = infer(*value);
      media["example"] = std::move(*value);
    }
    return Json{{"required", false}, {"content", {{mediaType, std::move(media)}}}};
  }

  Json Responses(const Json& request) {
    static const Regex statusPattern("^[1-5][0-9]{2}$");
    const Json& examples = ArrayMemberRef(request, "examples");
    if (examples.size() > kMaxExamples) b_.issue("examples", "응답 예시는 200개까지만 내보냈습니다");
    Json responses = Json::object();
    for (size_t i = 0; i < examples.size() && i < kMaxExamples; ++i) {
      const Json& example = examples[i];
      const std::string status = StringMember(example, "status");
      if (status != "default" && !statusPattern.Matches(status)) {
        b_.issue("examples/status", "HTTP 상태 코드가 올바르지 않은 응답 예시를 생략했습니다");
        continue;
      }
      std::string mediaType = StringMember(example, "contentType");
      if (mediaType.empty()) mediaType = "text/plain";
      const std::string text = StringMember(example, "body");
      Json value = text;
      if (ToLowerASCII(mediaType).find("json") != std::string::npos) {
        auto parsed = DecodeJson(text);
        if (parsed.ok()) {
          value = std::move(*parsed);
        } else {
          b_.issue("examples/body", "JSON 응답 예시의 문법을 확인하세요. 문자열 예시로 내보냈습니다");
        }
      }
      value = b_.sanitize(value, "", 0);
      Json& response = responses[status];
      if (response.is_null()) response = Json{{"description", "저장된 응답 예시"}, {"content", Json::object()}};
      Json& media = response["content"][b_.safe(mediaType)];
      media["schema"] = infer(value);
      media["examples"]["example_" + std::to_string(i + 1)] =
          Json{{"summary", b_.safe(StringMember(example, "name"))}, {"value", std::move(value)}};
    }
    if (responses.empty()) responses["default"] = Json{{"description", "저장된 응답 예시가 없습니다"}};
    return responses;
  }

  // The scheme name the operation requires, after storing the scheme.
  std::optional<std::string> Security(const Json& request) {
    const Json& auth = ObjectMemberRef(request, "auth");
    const std::string type = StringMember(auth, "type");
    std::string name;
    Json scheme;
    if (type.empty() || type == "none") return std::nullopt;
    if (type == "basic") {
      name = "basicAuth";
      scheme = Json{{"type", "http"}, {"scheme", "basic"}};
    } else if (type == "bearer") {
      name = "bearerAuth";
      scheme = Json{{"type", "http"}, {"scheme", "bearer"}};
    } else if (type == "apiKey") {
      name = "apiKey_" + b_.requestID;
      scheme = Json{{"type", "apiKey"},
                    {"in", StringMember(auth, "in") == "query" ? "query" : "header"},
                    {"name", b_.safe(StringMember(auth, "key"))}};
    } else {
      b_.issue("auth", "지원하지 않는 인증 헬퍼를 문서에서 생략했습니다");
      return std::nullopt;
    }
    schemes_[name] = std::move(scheme);
    return name;
  }

  void NoteUnconverted(const Json& request) {
    if (request.contains("schema") || request.contains("schemas")) {
      b_.issue("schema", "추가 스키마와 외부 참조를 가져오지 않고 지원되는 예시에서 스키마를 추론했습니다");
    }
    const Json& scripts = ObjectMemberRef(request, "scripts");
    if (!StringMember(scripts, "preRequest").empty() || !StringMember(scripts, "tests").empty()) {
      b_.issue("scripts", "실행 스크립트는 API 문서에 포함하지 않았습니다");
    }
    if (!ArrayMemberRef(request, "tests").empty() || !ArrayMemberRef(request, "extract").empty()) {
      b_.issue("tests", "실행 검사와 응답 변수 추출은 OpenAPI에 변환하지 않았습니다");
    }
  }

  builder b_;
  Json paths_ = Json::object();
  Json servers_ = Json::array();
  Json schemes_ = Json::object();
  std::set<std::string> operationKeys_;
};

}  // namespace

Result<Generated> OpenAPI(const Json& workspace, const std::string& environmentID) {
  const Json doc = model::Copy(workspace);
  if (Status valid = model::Validate(doc); !valid.ok()) return valid.error();
  Mapper mapper;
  if (Status mapped = mapper.Run(doc, environmentID); !mapped.ok()) return mapped.error();
  return mapper.Finish(doc);
}

int operationCount(const Json& document) {
  int count = 0;
  const Json& paths = ObjectMemberRef(document, "paths");
  for (const auto& [path, methods] : paths.items()) {
    if (methods.is_object()) count += static_cast<int>(methods.size());
  }
  return count;
}

}  // namespace corvane::apidocs
