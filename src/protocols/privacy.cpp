/*
 * Builds the streaming protocols' privacy filter on top of the HTTP engine's redactor.
 * PrivateField narrows that engine's private-name rule. Seal must run once the three sets are
 * filled and before any hiding method is used, since those methods only forward to the redactor it
 * builds.
 */
#include "protocols/privacy.h"

#include "base/redaction.h"
#include "base/utf8.h"
#include "httprunner/body_json.h"

namespace corvane::protocols {

bool PrivateField(std::string_view name) {
  // The shared rule adds X-Api-Key (written any way) to this list; nothing else differs.
  if (IsCredentialName(name)) return true;
  if (!IsPrivateName(name)) return false;
  // Dropping "-" and "_" makes X-Api-Key, x_api_key and XAPIKEY all fold to the one form compared
  // below.
  std::string folded;
  for (char c : name) {
    if (c != '-' && c != '_') folded.push_back(c);
  }
  return ToLowerASCII(folded) != "xapikey";
}

void Privacy::Seal() {
  redactor_ = httprunner::NewRedactor(values, headers, queries);
  // Set after NewRedactor, so that the redactor's own name checks use this narrower list.
  redactor_.privateName = &PrivateField;
}

std::string Privacy::Text(std::string_view text) const { return redactor_.text(text); }

std::string Privacy::URL(const corvane::URL& url) const { return redactor_.url(url); }

std::string Privacy::Body(std::string_view text) const {
  // Only a text that parses wholly as JSON is walked as a tree; a JSON value followed by other
  // text is scrubbed as plain text.
  if (std::optional<Json> parsed = httprunner::ParseJSON(text)) {
    return httprunner::EncodeBodyJson(redactor_.value(*parsed, {}, 0));
  }
  return redactor_.text(RepairUTF8(text));
}

Json Privacy::JsonValue(const Json& value, std::string_view name, int depth) const {
  return redactor_.value(value, name, depth);
}

std::vector<httprunner::Header> Privacy::HeaderListing(const HeaderMap& map) const {
  std::vector<httprunner::Header> out;
  for (const auto& [name, lines] : map) {
    // A header that is marked or private by name shows kRedacted on every line; any other value is
    // scrubbed as text.
    const bool hidden = headers.count(ToLowerASCII(name)) > 0 || PrivateField(name);
    for (const std::string& value : lines) out.push_back({name, hidden ? std::string(kRedacted) : Text(value)});
  }
  return out;
}

}  // namespace corvane::protocols
