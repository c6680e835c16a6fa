/*
 * Provides case-insensitive lookups and edits over an ordered vector of name/value fields. Every
 * method matches names through HeaderNameEquals, which folds only ASCII A–Z, so other bytes must
 * match exactly.
 */
#include "net/header_list.h"

#include <algorithm>

namespace corvane::net {

// Sizes are compared first, so only equal-length names are scanned; "Content-Length" and
// "content-length" compare equal.
bool HeaderNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void HeaderList::Add(std::string name, std::string value) { fields_.push_back({std::move(name), std::move(value)}); }

void HeaderList::Set(std::string_view name, std::string value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const HeaderField& f) { return HeaderNameEquals(f.name, name); });
  if (first == fields_.end()) {
    fields_.push_back({std::string(name), std::move(value)});
    return;
  }
  // The first match keeps its position and its original spelling of the name, and only its value
  // changes.
  first->value = std::move(value);
  // Removal starts at first + 1, so the line just updated survives while every later duplicate
  // goes.
  fields_.erase(
      std::remove_if(first + 1, fields_.end(), [&](const HeaderField& f) { return HeaderNameEquals(f.name, name); }),
      fields_.end());
}

size_t HeaderList::Remove(std::string_view name) {
  const size_t before = fields_.size();
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                               [&](const HeaderField& f) { return HeaderNameEquals(f.name, name); }),
                fields_.end());
  // Returns 0 when no line matched.
  return before - fields_.size();
}

bool HeaderList::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const HeaderField& f) { return HeaderNameEquals(f.name, name); });
}

// An empty result cannot tell a missing name from an empty value; Has tells them apart.
std::string HeaderList::Get(std::string_view name) const {
  for (const auto& f : fields_) {
    if (HeaderNameEquals(f.name, name)) return f.value;
  }
  return {};
}

std::vector<std::string> HeaderList::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& f : fields_) {
    if (HeaderNameEquals(f.name, name)) out.push_back(f.value);
  }
  return out;
}

}  // namespace corvane::net
