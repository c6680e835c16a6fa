#include "model/model.h"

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
      {"body",
       {{"mode", "none"}, {"text", ""}, {"query", ""}, {"variables", "{}"}, {"fields", Json::array()}}},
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

Json Copy(const Json& doc) { return CopyJson(doc); }

bool ValidID(std::string_view id) {
  static const Regex pattern("^[A-Za-z0-9_-]{1,80}$");
  return pattern.Matches(id);
}

}  // namespace corvane::model
