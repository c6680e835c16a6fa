/*
 * Turns the JSON of a workspace document into the typed records of types.h and back again. Every
 * Decode function reads its members through small readers that return an empty string, zero,
 * nullopt or null when a member is absent or has another type. List applies one of those decoders
 * to each array element. Every ToJson builds its object member by member, through ListJson and the
 * nested overloads, and leaves out only unset flags and the empty strings or null values that its
 * record's own rule allows it to drop.
 */
#include "httprunner/types.h"

#include <cmath>

#include "base/json_members.h"

namespace corvane::httprunner {

namespace {

// Only a JSON boolean counts, so "enabled":"no" or 1 comes out as nullopt, which IsEnabled then
// reads as enabled.
std::optional<bool> OptionalFlag(const Json& object, const char* key) {
  const Json* member = FindMember(object, key);
  if (member && member->is_boolean()) return member->get<bool>();
  return std::nullopt;
}

// Whole numbers only: a fraction or a number beyond 64 bits does not fit the field.
int64_t Integer(const Json& object, const char* key) {
  // An absent or non-numeric member reads as 0, the value Settings takes as the default timeout.
  const Json* member = FindMember(object, key);
  if (!member || !member->is_number()) return 0;
  if (member->is_number_integer()) return member->get<int64_t>();
  // An unsigned value above INT64_MAX cannot be represented, so it also reads as 0.
  if (member->is_number_unsigned()) {
    const auto u = member->get<uint64_t>();
    return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : 0;
  }
  const double d = member->get<double>();
  // A double is kept only if it is finite, whole and inside the int64_t range. -2^63 is exactly
  // representable and allowed, while 2^63 is excluded because converting it would overflow. For
  // example, 1.5 and 1e300 both give 0.
  if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
    return 0;
  }
  return static_cast<int64_t>(d);
}

// Any JSON value, copied without recursion; null stands for absent.
Json AnyValue(const Json& object, const char* key) {
  const Json* member = FindMember(object, key);
  // A member that is present but null also yields null, so after decoding the two cases cannot be
  // told apart, and the encoder drops both.
  if (!member) return Json();
  return member->is_structured() ? CopyJson(*member) : *member;
}

template <class T, class Decode>
std::vector<T> List(const Json& object, const char* key, Decode decode) {
  std::vector<T> out;
  const Json* member = FindMember(object, key);
  // An absent member, or one that is not an array such as "query":"a=1" or an object under
  // "tests", gives an empty list rather than an error.
  if (!member || !member->is_array()) return out;
  out.reserve(member->size());
  // An element of the wrong kind stays in its place as an empty record.
  for (const Json& element : *member) out.push_back(decode(element));
  return out;
}

template <class T>
Json ListJson(const std::vector<T>& items) {
  // Starts from an explicit array so that an empty vector still encodes as [].
  Json out = Json::array();
  for (const T& item : items) out.push_back(ToJson(item));
  return out;
}

// An empty string and an absent member encode the same way, as no member at all.
void PutIfNotEmpty(Json& out, const char* key, const std::string& text) {
  if (!text.empty()) out[key] = text;
}

// The flag is written whenever it is set, true included, so a decoded "enabled":true survives a
// round trip.
void PutIfPresent(Json& out, const char* key, const std::optional<bool>& flag) {
  if (flag.has_value()) out[key] = *flag;
}

}  // namespace

Pair DecodePair(const Json& value) {
  Pair pair;
  pair.key = StringMember(value, "key");
  pair.value = StringMember(value, "value");
  pair.enabled = OptionalFlag(value, "enabled");
  // Unlike enabled, secret has no absent state: a missing or non-boolean member becomes false, and
  // ToJson writes it only when true.
  pair.secret = OptionalFlag(value, "secret").value_or(false);
  return pair;
}

Body DecodeBody(const Json& value) {
  Body body;
  body.mode = StringMember(value, "mode");
  body.text = StringMember(value, "text");
  body.fields = List<Pair>(value, "fields", DecodePair);
  body.query = StringMember(value, "query");
  body.variables = StringMember(value, "variables");
  return body;
}

Auth DecodeAuth(const Json& value) {
  Auth auth;
  auth.type = StringMember(value, "type");
  auth.token = StringMember(value, "token");
  auth.username = StringMember(value, "username");
  auth.password = StringMember(value, "password");
  auth.key = StringMember(value, "key");
  auth.value = StringMember(value, "value");
  auth.in = StringMember(value, "in");
  return auth;
}

Settings DecodeSettings(const Json& value) {
  Settings settings;
  // Read through Integer, so a fractional or out-of-range timeout decodes as 0 instead of being
  // rounded or clamped.
  settings.timeout = Integer(value, "timeout");
  settings.followRedirects = OptionalFlag(value, "followRedirects");
  return settings;
}

Assertion DecodeAssertion(const Json& value) {
  Assertion assertion;
  assertion.type = StringMember(value, "type");
  assertion.name = StringMember(value, "name");
  assertion.path = StringMember(value, "path");
  // Both are kept as arbitrary JSON. A null or absent member is stored as a null Json, which
  // ToJson then omits.
  assertion.expected = AnyValue(value, "expected");
  assertion.value = AnyValue(value, "value");
  assertion.enabled = OptionalFlag(value, "enabled");
  return assertion;
}

Extraction DecodeExtraction(const Json& value) {
  Extraction extraction;
  extraction.path = StringMember(value, "path");
  extraction.variable = StringMember(value, "variable");
  extraction.enabled = OptionalFlag(value, "enabled");
  return extraction;
}

Request DecodeRequest(const Json& value) {
  Request request;
  request.id = StringMember(value, "id");
  request.method = StringMember(value, "method");
  request.url = StringMember(value, "url");
  request.query = List<Pair>(value, "query", DecodePair);
  request.headers = List<Pair>(value, "headers", DecodePair);
  request.variables = List<Pair>(value, "variables", DecodePair);
  // A function-local static null value is passed when body, auth or settings is absent, so each
  // sub-decoder finds no members and returns an empty record. A present member of the wrong type,
  // such as "body":[], gives the same result.
  static const Json kNone;
  const Json* body = FindMember(value, "body");
  request.body = DecodeBody(body ? *body : kNone);
  const Json* auth = FindMember(value, "auth");
  request.auth = DecodeAuth(auth ? *auth : kNone);
  request.tests = List<Assertion>(value, "tests", DecodeAssertion);
  request.extract = List<Extraction>(value, "extract", DecodeExtraction);
  const Json* settings = FindMember(value, "settings");
  request.settings = DecodeSettings(settings ? *settings : kNone);
  return request;
}

Environment DecodeEnvironment(const Json& value) {
  Environment environment;
  environment.id = StringMember(value, "id");
  // Only id and values are read, so other environment members such as name are dropped and never
  // written back.
  environment.values = List<Pair>(value, "values", DecodePair);
  return environment;
}

Workspace DecodeWorkspace(const Json& value) {
  Workspace workspace;
  workspace.globals = List<Pair>(value, "globals", DecodePair);
  workspace.environments = List<Environment>(value, "environments", DecodeEnvironment);
  return workspace;
}

Json ToJson(const Pair& pair) {
  // key and value are always written, even when empty, as in
  // {"enabled":false,"key":"","secret":true,"value":""}.
  Json out{{"key", pair.key}, {"value", pair.value}};
  PutIfPresent(out, "enabled", pair.enabled);
  if (pair.secret) out["secret"] = true;
  return out;
}

// Writes every member unconditionally, so an empty Body still encodes all five keys.
Json ToJson(const Body& body) {
  return Json{{"mode", body.mode},
              {"text", body.text},
              {"fields", ListJson(body.fields)},
              {"query", body.query},
              {"variables", body.variables}};
}

// Only type is always present; each credential string appears only when non-empty, so
// ToJson(Auth{}) gives just {"type":""}.
Json ToJson(const Auth& auth) {
  Json out{{"type", auth.type}};
  PutIfNotEmpty(out, "token", auth.token);
  PutIfNotEmpty(out, "username", auth.username);
  PutIfNotEmpty(out, "password", auth.password);
  PutIfNotEmpty(out, "key", auth.key);
  PutIfNotEmpty(out, "value", auth.value);
  PutIfNotEmpty(out, "in", auth.in);
  return out;
}

Json ToJson(const Settings& settings) {
  Json out{{"timeout", settings.timeout}};
  PutIfPresent(out, "followRedirects", settings.followRedirects);
  return out;
}

Json ToJson(const Assertion& assertion) {
  Json out{{"type", assertion.type}};
  PutIfNotEmpty(out, "name", assertion.name);
  PutIfNotEmpty(out, "path", assertion.path);
  // Presence depends on null alone, so falsy values such as "" or false are kept. Structured
  // values are copied with CopyJson, just as AnyValue does when decoding.
  if (!assertion.expected.is_null()) out["expected"] = CopyJson(assertion.expected);
  if (!assertion.value.is_null()) out["value"] = CopyJson(assertion.value);
  PutIfPresent(out, "enabled", assertion.enabled);
  return out;
}

Json ToJson(const Extraction& extraction) {
  Json out{{"path", extraction.path}, {"variable", extraction.variable}};
  PutIfPresent(out, "enabled", extraction.enabled);
  return out;
}

// Every member of a request is always written; only the nested records decide what they omit.
Json ToJson(const Request& request) {
  return Json{{"id", request.id},
              {"method", request.method},
              {"url", request.url},
              {"query", ListJson(request.query)},
              {"headers", ListJson(request.headers)},
              {"variables", ListJson(request.variables)},
              {"body", ToJson(request.body)},
              {"auth", ToJson(request.auth)},
              {"tests", ListJson(request.tests)},
              {"extract", ListJson(request.extract)},
              {"settings", ToJson(request.settings)}};
}

Json ToJson(const Environment& environment) {
  return Json{{"id", environment.id}, {"values", ListJson(environment.values)}};
}

Json ToJson(const Workspace& workspace) {
  return Json{{"globals", ListJson(workspace.globals)}, {"environments", ListJson(workspace.environments)}};
}

}  // namespace corvane::httprunner
