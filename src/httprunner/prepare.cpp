/*
 * Turns a stored request into a Prepared value ready to send. Prepare checks the method and the
 * timeout, builds a Resolver from the variable sources, and hands it and the output to a Preparer
 * that substitutes every text field. The URL is substituted and checked first. Then the pair lists
 * are validated and private values marked. The URL's own query is merged with the enabled query
 * pairs before headers and authentication are applied, since authentication may add to that query;
 * only then is the query encoded back into the URL. The body comes last, so its size and the
 * method can be checked against it, and its implied Content-Type is added only when no header set
 * one. Each credential seen along the way goes into the output's secrets and private name sets,
 * and the first failure returns its message.
 */
#include "httprunner/prepare.h"

#include <algorithm>
#include <array>
#include <exception>

#include "base/encoding.h"
#include "base/headers.h"
#include "base/json.h"
#include "base/urlcode.h"
#include "base/utf8.h"
#include "httprunner/body_json.h"

namespace corvane::httprunner {

namespace {

// Wraps one of the fixed message constants in an Error, copying the text.
Error Message(std::string_view text) { return Error(std::string(text)); }

// The only accepted methods; comparison is exact, so a lower-case "get" is refused.
constexpr std::array<std::string_view, 7> kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};

// Query parameter name -> values in insertion order; the map keeps names in byte order,
// which is the order they are sent in.
using QueryMap = std::map<std::string, std::vector<std::string>>;

// Flattens the name-sorted map into QueryValues and encodes it, so parameters go out ordered by
// name and, within a name, in the order they were added. For example {b:[1, alice], a:[2]} becomes
// a=2&b=1&b=alice.
std::string EncodeQueryMap(const QueryMap& query) {
  QueryValues values(query.begin(), query.end());
  return EncodeQuery(values);
}

// Only the head of text is lowered, so prefix must already be lower-case; "BEARER x" matches
// "bearer ".
bool StartsWithFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ToLowerASCII(text.substr(0, prefix.size())) == prefix;
}

// Builds the prepared request step by step; every text field goes through the resolver.
class Preparer {
 public:
  // Holds a reference to out, so the Prepared must outlive the Preparer; each step writes straight
  // into it.
  Preparer(Resolver vars, Prepared& out) : vars_(std::move(vars)), out_(out) {}

  // An unknown variable comes back as an error rather than as the raw text, and each caller
  // returns that error at once.
  corvane::Result<std::string> Substitute(std::string_view text) { return vars_.interpolate(text, 0); }

  // Empty values are never recorded, so callers can pass possibly empty parts without checking.
  void MarkSecret(std::string_view value) {
    if (!value.empty()) out_.secrets.emplace(value);
  }

  // Marks each private value and also the value its name finally resolved to, which may come from
  // another source. A private "v-secret" overridden by a run value "run-value" makes both secret.
  void MarkPrivateValues(const VariableMap& privateValues) {
    for (const auto& [name, value] : privateValues) {
      MarkSecret(value);
      if (auto it = vars_.resolved.find(name); it != vars_.resolved.end()) MarkSecret(it->second);
    }
  }

  // Stores the header under its canonical name, replacing earlier values, and takes note of
  // the credentials a sensitive header carries.
  Status SetHeader(const std::string& name, const std::string& value) {
    // Checked before storing, so an invalid header leaves the map untouched.
    if (!ValidHeader(name, value)) return Message(kBadHeader);
    // Assignment drops earlier values under the same canonical name, so "X-Test" followed by
    // "x-test" keeps only the second.
    out_.headers[CanonicalHeaderKey(name)] = {value};
    // Non-sensitive headers carry no secrets. A sensitive one records its lower-case name and its
    // whole value before its parts are looked at.
    if (!SensitiveHeader(name)) return Ok();
    out_.privateHeaders.insert(ToLowerASCII(name));
    MarkSecret(value);
    const std::string_view v = value;
    // The trimmed text after the seven-byte prefix is also secret, so "BEARER  tok123 " adds
    // "tok123".
    if (StartsWithFold(v, "bearer ")) {
      MarkSecret(TrimUnicodeSpace(v.substr(7)));
    } else if (StartsWithFold(v, "basic ")) {
      // The trimmed base64 credentials are secret as they stand, even when they do not decode.
      // When they decode and hold a colon, everything after the first colon is the password:
      // "u:p:q" gives "p:q".
      const std::string_view credentials = TrimUnicodeSpace(v.substr(6));
      MarkSecret(credentials);
      if (std::optional<std::string> decoded = Base64Decode(credentials)) {
        if (const size_t colon = decoded->find(':'); colon != std::string::npos) {
          MarkSecret(std::string_view(*decoded).substr(colon + 1));
        }
      }
    }
    // Each cookie value is secret: the text after each part's first '=' is trimmed and marked.
    // "a=1; session = abc ;flag" adds "1" and "abc", and a part without '=' adds nothing.
    if (ToLowerASCII(name) == "cookie") {
      // begin may equal size, so the part after the final ';' is read; setting begin to end + 1
      // then passes size and ends the loop.
      for (size_t begin = 0; begin <= v.size();) {
        // find gives npos when no ';' is left, and min turns that into the end of the text.
        const size_t end = std::min(v.find(';', begin), v.size());
        const std::string_view part = v.substr(begin, end - begin);
        if (const size_t eq = part.find('='); eq != std::string_view::npos) {
          MarkSecret(TrimUnicodeSpace(part.substr(eq + 1)));
        }
        begin = end + 1;
      }
    }
    return Ok();
  }

  // Disabled pairs are skipped, and values for a repeated name are appended in order. The first
  // failing substitution returns its error, leaving the pairs before it already added.
  Status AddQueryPairs(const std::vector<Pair>& pairs, QueryMap& query) {
    for (const Pair& pair : pairs) {
      if (!IsEnabled(pair.enabled)) continue;
      auto key = Substitute(pair.key);
      if (!key.ok()) return key.error();
      auto value = Substitute(pair.value);
      if (!value.ok()) return value.error();
      query[*key].push_back(std::move(*value));
    }
    return Ok();
  }

  // Same walk as AddQueryPairs, but each pair goes through SetHeader, so a later pair replaces an
  // earlier one of the same name and an invalid header stops preparation.
  Status SetHeaderPairs(const std::vector<Pair>& pairs) {
    for (const Pair& pair : pairs) {
      if (!IsEnabled(pair.enabled)) continue;
      auto key = Substitute(pair.key);
      if (!key.ok()) return key.error();
      auto value = Substitute(pair.value);
      if (!value.ok()) return value.error();
      if (Status set = SetHeader(*key, *value); !set.ok()) return set;
    }
    return Ok();
  }

  // Runs after the header pairs, so an Authorization it sets replaces one given as a pair; the
  // pair's own credentials were already marked secret by then. Type names match exactly, so
  // "apikey" is refused.
  Status ApplyAuth(const Auth& auth, QueryMap& query) {
    if (auth.type.empty() || auth.type == "none") return Ok();
    if (auth.type == "bearer") {
      auto token = Substitute(auth.token);
      if (!token.ok()) return token.error();
      // Checked after substitution, so a token variable that resolves to empty text is refused as
      // well.
      if (token->empty()) return Message(kNoBearerToken);
      MarkSecret(*token);
      return SetHeader("Authorization", "Bearer " + *token);
    }
    if (auth.type == "basic") {
      auto username = Substitute(auth.username);
      if (!username.ok()) return username.error();
      auto password = Substitute(auth.password);
      if (!password.ok()) return password.error();
      // A colon in the user name would move the split between user and password. An empty password
      // is allowed and still sends "user:".
      if (username->find(':') != std::string::npos) return Message(kColonInUsername);
      const std::string credentials = Base64Encode(*username + ":" + *password);
      MarkSecret(*password);
      MarkSecret(credentials);
      return SetHeader("Authorization", "Basic " + credentials);
    }
    if (auth.type == "apiKey") {
      auto name = Substitute(auth.key);
      if (!name.ok()) return name.error();
      auto value = Substitute(auth.value);
      if (!value.ok()) return value.error();
      if (name->empty() || value->empty()) return Message(kNoAPIKey);
      if (auth.in == "query") {
        MarkSecret(*value);
        // Replaces every value under that name, whether it came from the URL or from query pairs,
        // so the key goes out once.
        query[*name] = {*value};
        out_.privateQueries.insert(*name);
        return Ok();
      }
      // An empty place means header.
      if (auth.in.empty() || auth.in == "header") {
        MarkSecret(*value);
        if (Status set = SetHeader(*name, *value); !set.ok()) return set;
        // SetHeader records only sensitive names, so the key's header is made private here
        // whatever it is called.
        out_.privateHeaders.insert(ToLowerASCII(*name));
        return Ok();
      }
      return Message(kBadAPIKeyPlace);
    }
    return Message(kBadAuthType);
  }

  // The body and the content type its mode implies (empty when it implies none).
  corvane::Result<std::string> BuildBody(const Body& body) {
    // Returns an empty content type and leaves hasBody false; any stored text is ignored.
    if (body.mode.empty() || body.mode == "none") return std::string();
    if (body.mode == "text") {
      auto text = Substitute(body.text);
      if (!text.ok()) return text.error();
      // hasBody is set even for empty text, so an empty text body on GET is still refused.
      out_.body = std::move(*text);
      out_.hasBody = true;
      return std::string("text/plain; charset=utf-8");
    }
    if (body.mode == "json") {
      auto text = Substitute(body.text);
      if (!text.ok()) return text.error();
      // The substituted text is only validated, then sent as written, so spacing and number forms
      // like 1.0 survive. Empty text, or text with trailing data, fails to parse.
      if (!ParseJSON(*text)) return Message(kBadJSONBody);
      out_.body = std::move(*text);
      out_.hasBody = true;
      return std::string("application/json");
    }
    if (body.mode == "urlencoded") {
      QueryMap form;
      // Form fields follow the query-pair rules: disabled ones are skipped and names are sorted.
      if (Status added = AddQueryPairs(body.fields, form); !added.ok()) return added.error();
      out_.body = EncodeQueryMap(form);
      out_.hasBody = true;
      return std::string("application/x-www-form-urlencoded");
    }
    if (body.mode == "graphql") {
      auto queryText = Substitute(body.query);
      if (!queryText.ok()) return queryText.error();
      auto variablesText = Substitute(body.variables);
      if (!variablesText.ok()) return variablesText.error();
      // Empty variables become an empty object rather than failing to parse.
      if (variablesText->empty()) *variablesText = "{}";
      // Parsed with numbers as written, so that a large id goes out exactly as typed.
      std::optional<Json> variables = ParseJSON(*variablesText);
      // Only a JSON object passes; an array or null is refused.
      if (!variables || !variables->is_object()) return Message(kBadGraphQLVariables);
      try {
        // The query goes in as a JSON string. The variables go through EncodeBodyJson, which the
        // tests show sorting keys and keeping numbers as written.
        out_.body = "{\"query\":" + EncodeJson(Json(std::move(*queryText))) +
                    ",\"variables\":" + EncodeBodyJson(*variables) + "}";
      } catch (const std::exception&) {
        return Message(kBadGraphQLBody);  // only running out of memory gets here
      }
      out_.hasBody = true;
      return std::string("application/json");
    }
    // Any other mode, including misspellings, is refused.
    return Message(kBadBodyMode);
  }

 private:
  Resolver vars_;
  // Non-owning; points at the Prepared that Prepare returns.
  Prepared& out_;
};

}  // namespace

// Bytes are checked one by one, so the bytes of UTF-8 characters, all at or above 0x80, pass.
bool ValidHeader(std::string_view name, std::string_view value) {
  if (!IsHeaderToken(name)) return false;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

// Resolution comes before the checks, so a relative redirect target takes the base's scheme and
// host and must then pass the same rules.
corvane::Result<URL> CheckedURL(std::string_view text, const URL* base) {
  corvane::Result<URL> parsed = ParseURL(text);
  if (!parsed.ok()) return Message(kBadURL);
  // Without a base, text like "a.test/items" parses with no scheme and fails as not HTTP.
  URL url = base != nullptr ? base->ResolveReference(*parsed) : std::move(*parsed);
  if (url.scheme != "http" && url.scheme != "https") return Message(kNotHTTP);
  if (url.Hostname().empty()) return Message(kNoHost);
  if (url.hasUser) return Message(kUserInfoInURL);
  return url;
}

corvane::Result<Prepared> Prepare(const Workspace& values, std::string_view environmentId,
                                  const VariableMap& privateValues, const VariableMap& runExtracted,
                                  const Request& request) {
  Prepared out;
  bool knownMethod = false;
  // Exact, case-sensitive match against the list.
  for (std::string_view method : kMethods) knownMethod = knownMethod || request.method == method;
  if (!knownMethod) return Message(kBadMethod);
  out.method = request.method;

  // Zero means unset and takes the default. Negative values and values outside the bounds, such as
  // 99 or 300001, are refused.
  const int64_t timeout = request.settings.timeout == 0 ? kDefaultTimeoutMs : request.settings.timeout;
  if (timeout < kMinTimeoutMs || timeout > kMaxTimeoutMs) return Message(kBadTimeout);
  out.timeout = std::chrono::milliseconds(timeout);

  corvane::Result<Resolver> vars = NewResolver(values, &request, environmentId, privateValues, runExtracted);
  if (!vars.ok()) return vars.error();
  Preparer p(std::move(*vars), out);

  // The limit applies to the raw text before substitution.
  if (request.url.size() > kMaxURLBytes) return Message(kURLTooLarge);
  corvane::Result<std::string> urlText = p.Substitute(request.url);
  if (!urlText.ok()) return urlText.error();
  corvane::Result<URL> url = CheckedURL(*urlText);
  if (!url.ok()) return url.error();
  out.url = std::move(*url);

  // All three lists are validated before any pair is substituted, so an oversized entry fails even
  // when its pair is disabled.
  for (const std::vector<Pair>* pairs : {&request.query, &request.headers, &request.body.fields}) {
    if (Status valid = ValidatePairs(*pairs); !valid.ok()) return valid.error();
  }

  // Marked before header and authentication processing. Secrets form a set, so marking a value
  // twice is harmless.
  p.MarkPrivateValues(privateValues);

  QueryMap query;
  // Seeds the map with the URL's own query, so pairs add their values after it: "b=1" in the URL
  // and a pair b=alice give b=1&b=alice.
  for (auto& [name, list] : out.url.Query()) {
    auto& target = query[name];
    target.insert(target.end(), list.begin(), list.end());
  }
  if (Status added = p.AddQueryPairs(request.query, query); !added.ok()) return added.error();
  if (Status set = p.SetHeaderPairs(request.headers); !set.ok()) return set.error();
  // Runs after the pairs, so a query API key replaces them, and before the query is encoded.
  if (Status authorised = p.ApplyAuth(request.auth, query); !authorised.ok()) return authorised.error();
  // Only the query is rewritten; the fragment and the rest of the URL stay as parsed.
  out.url.rawQuery = EncodeQueryMap(query);

  corvane::Result<std::string> contentType = p.BuildBody(request.body);
  if (!contentType.ok()) return contentType.error();
  // The size is checked on the built body, after substitution and encoding.
  if (out.body.size() > kMaxBodyBytes) return Message(kBodyTooLarge);
  if (out.hasBody && (out.method == "GET" || out.method == "HEAD")) return Message(kBodyWithGetOrHead);
  // A Content-Type given by a header pair wins, because pairs are stored under the canonical name
  // looked up here.
  if (!contentType->empty() && out.headers.count("Content-Type") == 0) out.headers["Content-Type"] = {*contentType};
  return out;
}

}  // namespace corvane::httprunner
