// The request as the HTTP engine receives it, and the variable sources it is run with: the
// workspace's globals and environments. The core decodes these from the workspace document;
// the streaming protocols reuse the same records. Decoding is lenient the way a decoder into
// typed fields is: a member of the wrong type is left empty, unknown members are ignored.
// Encoding leaves out exactly the members that are empty, false or absent where the stored
// form omits them, so a decoded record encodes back to the same keys.
//
// Thread-safety: value types and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace corvane::httprunner {

// The one key-value record of globals, environment values, query parameters, headers,
// request variables and form fields. An absent `enabled` means enabled.
struct Pair {
  std::string key;
  std::string value;
  std::optional<bool> enabled;
  bool secret = false;
};

struct Body {
  std::string mode;
  std::string text;
  std::vector<Pair> fields;
  std::string query;
  std::string variables;
};

struct Auth {
  std::string type;
  std::string token;
  std::string username;
  std::string password;
  std::string key;
  std::string value;
  std::string in;
};

struct Settings {
  int64_t timeout = 0;                  // milliseconds; 0 for the default
  std::optional<bool> followRedirects;  // absent means follow
};

// A check of the response. `expected` and `value` hold any JSON value; null stands for absent.
struct Assertion {
  std::string type;
  std::string name;
  std::string path;
  Json expected;
  Json value;
  std::optional<bool> enabled;
};

// Copies a value out of a JSON response into a run variable.
struct Extraction {
  std::string path;
  std::string variable;
  std::optional<bool> enabled;
};

struct Request {
  std::string id;
  std::string method;
  std::string url;
  std::vector<Pair> query;
  std::vector<Pair> headers;
  std::vector<Pair> variables;
  Body body;
  Auth auth;
  std::vector<Assertion> tests;
  std::vector<Extraction> extract;
  Settings settings;
};

struct Environment {
  std::string id;
  std::vector<Pair> values;
};

// The variable sources of a workspace.
struct Workspace {
  std::vector<Pair> globals;
  std::vector<Environment> environments;
};

// A pair, assertion or extraction is enabled unless it says `enabled: false`.
inline bool IsEnabled(const std::optional<bool>& enabled) { return enabled.value_or(true); }

Pair DecodePair(const Json& value);
Body DecodeBody(const Json& value);
Auth DecodeAuth(const Json& value);
Settings DecodeSettings(const Json& value);
Assertion DecodeAssertion(const Json& value);
Extraction DecodeExtraction(const Json& value);
// Reads a request object of the workspace document; members it does not know are ignored.
Request DecodeRequest(const Json& value);
Environment DecodeEnvironment(const Json& value);
// Reads `globals` and `environments` of a workspace document (or of a Workspace's JSON form).
Workspace DecodeWorkspace(const Json& value);

Json ToJson(const Pair& pair);
Json ToJson(const Body& body);
Json ToJson(const Auth& auth);
Json ToJson(const Settings& settings);
Json ToJson(const Assertion& assertion);
Json ToJson(const Extraction& extraction);
Json ToJson(const Request& request);
Json ToJson(const Environment& environment);
Json ToJson(const Workspace& workspace);

}  // namespace corvane::httprunner
