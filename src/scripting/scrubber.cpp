/*
 * Finds and hides secret values in texts and JSON values. Every secret is kept for whole-text
 * matches; those of four or more characters are also indexed, raw and query-escaped, by their
 * first four bytes, with a bit filter on the first two bytes to skip most positions. text() checks
 * for a whole match first, then makes one left-to-right pass replacing the longest form found at
 * each position; walk applies it to every string in a JSON tree and preview adds a rebuilt request
 * URL. Added values are searched for only after rebuild.
 */
#include "scripting/scrubber.h"

#include <algorithm>
#include <cstring>

#include "base/url.h"
#include "base/urlcode.h"
#include "base/utf8.h"

namespace corvane::scripting {
namespace {

// Code points in a UTF-8 text; each byte of an invalid sequence counts as one.
size_t CountCharacters(std::string_view text, size_t enough) {
  size_t count = 0;
  for (size_t i = 0; i < text.size() && count < enough; ++count) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (length > 1 && !ValidUTF8(text.substr(i, length))) length = 1;
    i += length;
  }
  return count;
}

// The four bytes in the host's byte order; indexing and lookup both use this, so the keys agree.
uint32_t Prefix4(const char* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

uint32_t Prefix2(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8);
}

}  // namespace

std::string cutWithEllipsis(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out = RepairUTF8(text.substr(0, limit));
  out.append(kEllipsis);
  return out;
}

scrubber newScrubber(const std::map<std::string, std::string>& secrets) {
  scrubber s;
  for (const auto& [name, value] : secrets) {
    if (!value.empty()) s.add(value);
  }
  s.rebuild();
  return s;
}

// A duplicate fails the insert and is not queued again, so each value is indexed once.
void scrubber::add(std::string value) {
  if (value.empty()) return;
  if (secrets_.insert(value).second) unindexed_.push_back(std::move(value));
}

// A form already present, such as a value whose query escape equals itself, is indexed once.
// Example: a form starting "ab" gives 0x6261 = 25185, bit 33 of filter word 393.
void scrubber::indexForm(std::string form) {
  const auto [node, inserted] = forms_.insert(std::move(form));
  if (!inserted) return;
  const std::string* stored = &*node;  // at least 4 bytes: it has 4 characters or more
  std::vector<const std::string*>& group = formsByPrefix_[Prefix4(stored->data())];
  // Sizes in descending order; upper_bound puts the new form after all forms at least as long.
  const auto at = std::upper_bound(group.begin(), group.end(), stored,
                                   [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  group.insert(at, stored);
  const uint32_t two = Prefix2(stored->data());
  prefixFilter_[two / 64] |= uint64_t{1} << (two % 64);
}

// Four characters imply at least four bytes for Prefix4. The escaped form is made before the value
// is moved into the set; shorter secrets are left to the whole-text check in text().
void scrubber::rebuild() {
  for (std::string& value : unindexed_) {
    if (CountCharacters(value, 4) < 4) continue;
    indexForm(QueryEscape(value));
    indexForm(std::move(value));
  }
  unindexed_.clear();
}

bool scrubber::replaceForms(std::string_view input, std::string& out) const {
  // A text under 4 bytes cannot hold a form, every form having 4 bytes or more.
  if (forms_.empty() || input.size() < 4) return false;
  bool replaced = false;
  size_t copiedUpTo = 0;
  size_t i = 0;
  while (i + 4 <= input.size()) {
    const uint32_t two = Prefix2(input.data() + i);
    if ((prefixFilter_[two / 64] & (uint64_t{1} << (two % 64))) == 0) {
      ++i;
      continue;
    }
    const auto candidates = formsByPrefix_.find(Prefix4(input.data() + i));
    size_t matched = 0;
    if (candidates != formsByPrefix_.end()) {
      // Candidates are in longest-first order, so the first match is the one to replace.
      for (const std::string* candidate : candidates->second) {
        const std::string& form = *candidate;
        if (form.size() <= input.size() - i && std::memcmp(form.data(), input.data() + i, form.size()) == 0) {
          matched = form.size();
          break;
        }
      }
    }
    if (matched == 0) {
      ++i;
      continue;
    }
    // `out` is touched only at the first match, so on false the caller falls back to the input.
    if (!replaced) {
      out.clear();
      out.reserve(input.size());
      replaced = true;
    }
    out.append(input.substr(copiedUpTo, i - copiedUpTo));
    out.append(kRedacted);
    // The search resumes after the replaced form, so no later match can overlap it.
    i += matched;
    copiedUpTo = i;
  }
  if (replaced) out.append(input.substr(copiedUpTo));
  return replaced;
}

std::string scrubber::text(std::string_view input) const {
  // The whole-text check also covers secrets too short to be indexed.
  if (!input.empty() && contains(input)) return std::string(kRedacted);
  std::string out;
  if (replaceForms(input, out)) return out;
  return std::string(input);
}

Json scrubber::walk(const Json& value, std::string_view name, int depth) const {
  // A private name hides the whole value, even an object, before depth is checked. An object whose
  // string "key" is a private name also hides its "value" member.
  if (IsPrivateName(name)) return Json(kRedacted);
  if (depth > kScrubDepthLimit) return Json(kOmitted);
  switch (value.type()) {
    case Json::value_t::object: {
      const auto& members = value.get_ref<const Json::object_t&>();
      const auto key = members.find("key");
      const bool secretKey =
          key != members.end() && key->second.is_string() && IsPrivateName(key->second.get_ref<const std::string&>());
      Json out = Json::object();
      for (const auto& [member, child] : members) {
        if (member == "value" && secretKey) {
          out[member] = kRedacted;
        } else {
          out[member] = walk(child, member, depth + 1);
        }
      }
      return out;
    }
    case Json::value_t::array: {
      Json out = Json::array();
      for (const Json& child : value.get_ref<const Json::array_t&>()) out.push_back(walk(child, "", depth + 1));
      return out;
    }
    case Json::value_t::string:
      // Scrubbed before cutting, so a secret that would straddle the cut is still found.
      return Json(cutWithEllipsis(text(value.get_ref<const std::string&>()), kScrubbedStringLimit));
    default:
      return value;
  }
}

Changes scrubber::preview(const Changes& changes) const {
  // Through JSON, so the walk sees exactly the shape that is shown.
  corvane::Result<Changes> walked = DecodeChanges(walk(ToJson(changes), "", 0), Decoding::kLenient);
  // Walked changes that no longer decode give empty changes.
  Changes out = walked.ok() ? std::move(walked).value() : Changes{};
  corvane::Result<URL> url = ParseURL(out.request.url);
  if (!url.ok()) return out;
  URL u = std::move(url).value();
  u.hasUser = false;
  u.hasPassword = false;
  u.user.clear();
  u.password.clear();
  QueryValues query = u.Query();
  for (auto& [parameter, values] : query) {
    for (std::string& value : values) {
      // A value under a private parameter name or equal to a secret is hidden whole; any other
      // value is scrubbed inside.
      value = IsPrivateName(parameter) || contains(value) ? std::string(kRedacted) : text(value);
    }
  }
  u.rawQuery = EncodeQuery(query);
  // The whole URL is scrubbed again to reach secrets outside the query, such as in the path.
  out.request.url = text(u.String());
  return out;
}

}  // namespace corvane::scripting
