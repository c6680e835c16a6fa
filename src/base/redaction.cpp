/*
 * Decides whether a name holds a secret by comparing its folded form, without "-" and "_" and in
 * lower case, against credential names and against the folded sensitive header names.
 * IsPrivateName checks the credential rule first and then the header list, while IsCredentialName
 * applies the credential rule alone.
 */
#include "base/redaction.h"

#include <string>

#include "base/utf8.h"

namespace corvane {

namespace {

// The name as the rule compares it: without "-" and "_", in lower case.
std::string Folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c != '-' && c != '_') out.push_back(c);
  }
  return ToLowerASCII(out);
}

bool IsCredentialFolded(std::string_view folded) {
  constexpr std::string_view kTokenSuffix = "token";
  if (folded == "password" || folded == "passwd" || folded == "secret" || folded == "apikey") return true;
  // A name ending in "token" matches, including "token" itself: "X-Auth-Token" folds to
  // "xauthtoken" and matches.
  return folded.size() >= kTokenSuffix.size() && folded.substr(folded.size() - kTokenSuffix.size()) == kTokenSuffix;
}

}  // namespace

bool IsPrivateName(std::string_view name) {
  const std::string folded = Folded(name);
  if (IsCredentialFolded(folded)) return true;
  // The header names are folded once, on the first call, so that "X_Api_Key" folds to "xapikey"
  // and equals the folded "x-api-key".
  static const std::array<std::string, kSensitiveHeaderNames.size()> kFoldedHeaders = [] {
    std::array<std::string, kSensitiveHeaderNames.size()> out;
    for (size_t k = 0; k < out.size(); ++k) out[k] = Folded(kSensitiveHeaderNames[k]);
    return out;
  }();
  for (const std::string& header : kFoldedHeaders) {
    if (folded == header) return true;
  }
  return false;
}

bool IsCredentialName(std::string_view name) { return IsCredentialFolded(Folded(name)); }

}  // namespace corvane
