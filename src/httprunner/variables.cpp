#include "httprunner/variables.h"

#include <algorithm>

#include "base/utf8.h"

namespace corvane::httprunner {

namespace {

Error Message(std::string_view text) { return Error(std::string(text)); }

Error NamedMessage(std::string_view templ, std::string_view name) {
  std::string text(templ);
  text.replace(text.find("%s"), 2, name);
  return Error(std::move(text));
}

// One {{name}} found in a text: [begin, end) is the whole reference, `name` the text between
// the braces (not yet trimmed).
struct Reference {
  size_t begin;
  size_t end;
  std::string_view name;
};

// Finds the next reference at or after `from`, as the pattern \{\{([^{}]+)\}\} finds it when
// scanning left to right without overlap. Each byte is looked at a bounded number of times, so
// finding every reference of a text is linear in its length.
bool NextReference(std::string_view text, size_t from, Reference& found) {
  size_t i = from;
  while (true) {
    const size_t open = text.find("{{", i);
    if (open == std::string_view::npos) return false;
    size_t close = open + 2;
    while (close < text.size() && text[close] != '{' && text[close] != '}') ++close;
    if (close > open + 2 && close + 1 < text.size() && text[close] == '}' && text[close + 1] == '}') {
      found = {open, close + 2, text.substr(open + 2, close - open - 2)};
      return true;
    }
    // No reference starts at `open`. When the name part was empty the next one may start at
    // the second brace ("{{{a}}"); otherwise no reference can start before `close`, because
    // every byte in between is a non-brace.
    i = close == open + 2 ? open + 1 : close;
  }
}

}  // namespace

Status ValidatePairs(const std::vector<Pair>& pairs) {
  if (pairs.size() > kMaxPairs) return Message(kPairsTooMany);
  for (const Pair& pair : pairs) {
    if (pair.key.size() > kMaxPairKeyBytes || pair.value.size() > kMaxValueBytes) return Message(kPairTooLarge);
  }
  return Ok();
}

corvane::Result<std::string> Resolver::interpolate(std::string_view text, int depth) {
  int height = 0;
  return substitute(text, depth, height);
}

corvane::Result<std::string_view> Resolver::resolve(const std::string& name, int depth) {
  int height = 0;
  return resolveName(name, depth, height);
}

corvane::Result<std::string_view> Resolver::resolveName(const std::string& name, int depth, int& height) {
  if (auto done = resolved.find(name); done != resolved.end()) {
    auto known = heights_.find(name);
    height = known == heights_.end() ? 0 : known->second;
    // While the resolver is being built, names are resolved in no particular order; a value
    // that was resolved earlier must fail the depth limit exactly where resolving it afresh
    // at this depth would, so that the outcome does not depend on that order.
    if (building_ && depth + height > kMaxReferenceDepth) return Message(kTooDeep);
    return std::string_view(done->second);
  }
  auto source = raw.find(name);
  if (source == raw.end()) return NamedMessage(kMissingVariable, name);
  if (pending.count(name)) return NamedMessage(kCircularReference, name);

  pending.insert(name);
  corvane::Result<std::string> value = substitute(source->second, depth, height);
  pending.erase(name);
  if (!value.ok()) return value.error();

  if (resolvedBytes + static_cast<int64_t>(value->size()) > kMaxResolvedBytes) return Message(kTotalTooLarge);
  resolvedBytes += static_cast<int64_t>(value->size());
  heights_[name] = height;
  auto stored = resolved.emplace(name, std::move(value).value()).first;
  return std::string_view(stored->second);
}

corvane::Result<std::string> Resolver::substitute(std::string_view text, int depth, int& height) {
  if (text.size() > kMaxValueBytes) return Message(kTextTooLarge);
  if (depth > kMaxReferenceDepth) return Message(kTooDeep);

  std::string out;
  height = 0;
  size_t copied = 0;  // end of the text already taken into `out`
  Reference reference;
  while (NextReference(text, copied, reference)) {
    if (++expansions > kMaxExpansions) return Message(kTooManyReferences);
    int below = 0;
    corvane::Result<std::string_view> value =
        resolveName(std::string(TrimUnicodeSpace(reference.name)), depth + 1, below);
    if (!value.ok()) return value.error();
    height = std::max(height, below + 1);
    const size_t between = reference.begin - copied;
    if (out.size() + between + value->size() > kMaxValueBytes) return Message(kResultTooLarge);
    out.append(text, copied, between);
    out.append(*value);
    copied = reference.end;
  }
  if (out.size() + (text.size() - copied) > kMaxValueBytes) return Message(kResultTooLarge);
  out.append(text, copied);
  // Whatever still holds "{{" was not a well-formed reference: an unclosed or empty one, a
  // brace inside a name, or a value that itself carries braces.
  if (out.find("{{") != std::string::npos) return Message(kBadReference);
  return out;
}

namespace {

Status ApplyPairs(const std::vector<Pair>& pairs, VariableMap& raw) {
  if (Status valid = ValidatePairs(pairs); !valid.ok()) return valid;
  for (const Pair& pair : pairs) {
    if (!IsEnabled(pair.enabled) || IsBlank(pair.key)) continue;
    // A secret's value must come from the private or run values, never from the document.
    if (pair.secret) {
      raw.erase(pair.key);
    } else {
      raw[pair.key] = pair.value;
    }
  }
  return Ok();
}

Status ApplyMap(const VariableMap& values, VariableMap& raw) {
  if (values.size() > kMaxPairs) return Message(kMapTooMany);
  for (const auto& [name, value] : values) {
    if (name.size() > kMaxPairKeyBytes || value.size() > kMaxValueBytes) return Message(kMapEntryTooLarge);
  }
  for (const auto& [name, value] : values) raw[name] = value;
  return Ok();
}

}  // namespace

corvane::Result<Resolver> NewResolver(const Workspace& values, const Request* request, std::string_view environmentId,
                                      const VariableMap& privateValues, const VariableMap& runExtracted) {
  Resolver r;
  if (Status s = ApplyPairs(values.globals, r.raw); !s.ok()) return s.error();
  if (!environmentId.empty()) {
    auto environment = std::find_if(values.environments.begin(), values.environments.end(),
                                    [&](const Environment& e) { return e.id == environmentId; });
    if (environment == values.environments.end()) return Message(kNoSuchEnvironment);
    if (Status s = ApplyPairs(environment->values, r.raw); !s.ok()) return s.error();
  }
  if (request != nullptr) {
    if (Status s = ApplyPairs(request->variables, r.raw); !s.ok()) return s.error();
  }
  if (Status s = ApplyMap(privateValues, r.raw); !s.ok()) return s.error();
  if (Status s = ApplyMap(runExtracted, r.raw); !s.ok()) return s.error();

  // Every variable is resolved now, so a broken one fails each request prepared with these
  // sources, whether the request uses it or not.
  r.building_ = true;
  for (const auto& entry : r.raw) {
    corvane::Result<std::string_view> value = r.resolve(entry.first, 0);
    if (!value.ok()) return value.error();
  }
  r.building_ = false;
  return r;
}

corvane::Result<VariableMap> ResolveVariables(const Workspace& values, const Request* request,
                                              std::string_view environmentId, const VariableMap& privateValues,
                                              const VariableMap& runExtracted) {
  corvane::Result<Resolver> r = NewResolver(values, request, environmentId, privateValues, runExtracted);
  if (!r.ok()) return r.error();
  return std::move(r->resolved);
}

}  // namespace corvane::httprunner
