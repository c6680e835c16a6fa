// Keeping a script run's secrets out of everything it hands back for display: test names and
// errors, expected and actual values, console lines, the error text, the next-request name
// and a preview of the changes. A scrubber holds the run's secret values, including those
// the script registers while it runs, and a substitution built from them that replaces each
// occurrence of a secret (and of its query-encoded form) by "[REDACTED]" in one
// left-to-right pass. Values under a private name (IsPrivateName) are hidden whatever they are.
//
// Thread-safety: one scrubber belongs to one run and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/redaction.h"
#include "scripting/types.h"

namespace corvane::scripting {

inline constexpr std::string_view kEllipsis = "…";
// Scrubbed strings longer than this many bytes are cut (with the ellipsis).
inline constexpr size_t kScrubbedStringLimit = 8192;
// Values nested deeper than this are replaced by kOmitted.
inline constexpr int kScrubDepthLimit = 64;

// The first `limit` bytes of the text with a split character repaired to U+FFFD, followed
// by "…"; a text of at most `limit` bytes comes back unchanged.
std::string cutWithEllipsis(std::string_view text, size_t limit);

class scrubber {
 public:
  scrubber() = default;

  // Whether the value is one of the secrets (the empty text never is).
  bool contains(std::string_view value) const { return secrets_.count(value) > 0; }
  size_t size() const { return secrets_.size(); }
  // Adds a secret value; call rebuild() before the next use.
  void add(std::string value);

  // Brings the substitution up to date after secrets were added. Values of 4 characters or
  // more are searched for, with their query-encoded forms; shorter ones are hidden only
  // where a whole text equals them. Only the added values are indexed, so registering many
  // secrets one at a time stays cheap.
  void rebuild();

  // "[REDACTED]" when the text is exactly a secret, else the text with every occurrence of
  // a searched form replaced.
  std::string text(std::string_view input) const;

  // The value with secrets hidden. `name` is the member name it stands under (empty for list
  // elements and the root) and `depth` its nesting level.
  Json walk(const Json& value, std::string_view name, int depth) const;

  // The changes as they may be shown: walked whole, and the request URL without its user
  // information and with every query value hidden or scrubbed.
  Changes preview(const Changes& changes) const;

 private:
  // Replaces the searched forms in a text; false when none occurs.
  bool replaceForms(std::string_view input, std::string& out) const;
  void indexForm(std::string form);

  std::set<std::string, std::less<>> secrets_;
  std::vector<std::string> unindexed_;  // added since the last rebuild
  // The searched forms; the set's nodes keep their address for the index below.
  std::set<std::string> forms_;
  // The forms by their first four bytes, longest first within each group.
  std::unordered_map<uint32_t, std::vector<const std::string*>> formsByPrefix_;
  // One bit per possible value of a form's first two bytes, to skip most positions fast.
  std::vector<uint64_t> prefixFilter_ = std::vector<uint64_t>(65536 / 64, 0);
};

// A scrubber for the non-empty secret values of a run (the names are not used).
scrubber newScrubber(const std::map<std::string, std::string>& secrets);

}  // namespace corvane::scripting
