#include "httprunner/redact.h"

#include <optional>

#include "base/encoding.h"
#include "base/utf8.h"
#include "httprunner/body_json.h"

namespace corvane::httprunner {

namespace {

// Secrets shorter than this many characters are hidden only where they are a whole text:
// as substrings they would blank out ordinary words and numbers everywhere.
constexpr size_t kMinFormCharacters = 4;

// Characters, counting each byte of an invalid sequence as one.
size_t CountCharacters(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size()) length = 1;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    i += length;
  }
  return count;
}

// The text as it stands inside a JSON string, written by an encoder that also escapes the
// HTML characters <, > and &.
std::string JsonStringForm(std::string_view text) {
  const std::string quoted = EncodeJson(Json(std::string(text)));
  std::string out;
  out.reserve(quoted.size());
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    switch (quoted[i]) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += quoted[i];
        break;
    }
  }
  return out;
}

Json RedactedJson() { return Json(std::string(kRedacted)); }

bool IsString(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

}  // namespace

bool SensitiveHeader(std::string_view name) {
  const std::string lower = ToLowerASCII(name);
  for (std::string_view sensitive : kSensitiveHeaderNames) {
    if (lower == sensitive) return true;
  }
  return false;
}

bool PrivateField(std::string_view name) { return SensitiveHeader(name) || IsCredentialName(name); }

Redactor NewRedactor(const TextSet& secrets, const TextSet& privateHeaders, const TextSet& privateQueries) {
  Redactor r;
  std::vector<std::string> forms;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    r.values.insert(secret);
    if (CountCharacters(secret) < kMinFormCharacters) continue;
    forms.push_back(secret);
    forms.push_back(QueryEscape(secret));
    forms.push_back(PathEscape(secret));
    forms.push_back(JsonStringForm(secret));
  }
  r.replacer = Replacer(std::move(forms));
  // An empty name would make every array element (which stands under no name) private.
  for (const std::string& name : privateHeaders) {
    if (!name.empty()) r.headers.insert(ToLowerASCII(name));
  }
  for (const std::string& name : privateQueries) {
    if (!name.empty()) r.queries.insert(name);
  }
  return r;
}

bool Redactor::field(std::string_view name) const {
  return privateName(name) || headers.count(ToLowerASCII(name)) > 0 || queries.count(name) > 0;
}

std::string Redactor::text(std::string_view input) const {
  if (isSecret(input)) return std::string(kRedacted);
  return replacer.Replace(input, kRedacted);
}

Json Redactor::value(const Json& input, std::string_view key, int depth) const {
  std::optional<Json> hidden = hide(input, key, depth);
  // An unchanged value holds no container deeper than the cut, so copying it is shallow.
  return hidden ? std::move(*hidden) : Json(input);
}

// Builds a new value only where something is hidden: most bodies hold nothing to hide, and
// copying a large tree for nothing would cost more than looking at it.
std::optional<Json> Redactor::hide(const Json& input, std::string_view key, int depth) const {
  if (!key.empty() && field(key)) {
    if (IsString(input, kRedacted)) return std::nullopt;
    return RedactedJson();
  }
  if (depth > kMaxRedactDepth) {
    if (IsString(input, kOmitted)) return std::nullopt;
    return Json(std::string(kOmitted));
  }
  switch (input.type()) {
    case Json::value_t::object: {
      const auto& members = input.get_ref<const Json::object_t&>();
      std::optional<Json> out;
      for (auto it = members.begin(); it != members.end(); ++it) {
        // A name is hidden as a text: a secret can be a key (a map of sessions by token).
        std::optional<std::string> name = hiddenString(it->first);
        std::optional<Json> member = hide(it->second, it->first, depth + 1);
        if (!member && !name && !out) continue;
        if (!out) {
          // The first change: take over the members before it as they are.
          out = Json::object();
          auto& copied = out->get_ref<Json::object_t&>();
          for (auto before = members.begin(); before != it; ++before) copied.emplace_hint(copied.end(), *before);
        }
        // A hidden name may sort elsewhere, or equal another name: the later member wins.
        auto& object = out->get_ref<Json::object_t&>();
        object.insert_or_assign(name ? std::move(*name) : it->first, member ? std::move(*member) : Json(it->second));
      }
      return out;
    }
    case Json::value_t::array: {
      const auto& elements = input.get_ref<const Json::array_t&>();
      std::optional<Json> out;
      for (size_t i = 0; i < elements.size(); ++i) {
        std::optional<Json> element = hide(elements[i], std::string_view(), depth + 1);
        if (!element && !out) continue;
        if (!out) {
          out = Json::array();
          auto& copied = out->get_ref<Json::array_t&>();
          copied.reserve(elements.size());
          copied.insert(copied.end(), elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(i));
        }
        out->get_ref<Json::array_t&>().push_back(element ? std::move(*element) : Json(elements[i]));
      }
      return out;
    }
    case Json::value_t::string: {
      std::optional<std::string> hidden = hiddenString(input.get_ref<const std::string&>());
      if (!hidden) return std::nullopt;
      return Json(std::move(*hidden));
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
    case Json::value_t::binary:
      if (isSecret(NumberText(input))) return RedactedJson();
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> Redactor::hiddenString(std::string_view original) const {
  if (!isSecret(original) && !replacer.Contains(original)) return std::nullopt;
  std::string hidden = text(original);
  if (hidden == original) return std::nullopt;
  return hidden;
}

std::string Redactor::url(const URL& input) const {
  URL out = input;
  QueryValues query;
  for (auto& [name, values] : input.Query()) {
    const bool hideAll = queries.count(name) > 0 || privateName(name);
    // text() also turns a value that is a secret as a whole into the marker.
    for (std::string& v : values) v = hideAll ? std::string(kRedacted) : text(v);
    // A secret used as a parameter name would otherwise stay readable.
    query.emplace_back(text(name), std::move(values));
  }
  out.rawQuery = EncodeQuery(query);

  std::string path;
  for (size_t begin = 0;;) {
    const size_t slash = input.path.find('/', begin);
    path += text(std::string_view(input.path).substr(begin, slash - begin));
    if (slash == std::string::npos) break;
    path += '/';
    begin = slash + 1;
  }
  // The path keeps the escaping it was written with unless hiding changed it.
  out.path = std::move(path);
  out.fragment = text(input.fragment);
  // Prepared URLs carry no user information; should one slip through, its password stays hidden.
  if (out.hasPassword) out.password = std::string(kRedacted);
  return out.String();
}

HiddenBody Redactor::response(std::string_view raw, std::string_view decoded, const Json* parsed) const {
  std::optional<JsonText> json;
  if (parsed != nullptr) json = JsonText::Parse(std::string(decoded));
  return hideBody(raw, decoded, json ? &*json : nullptr);
}

HiddenBody Redactor::hideBody(std::string_view raw, std::string_view decoded, const JsonText* json) const {
  const auto base64 = [](std::string_view bytes) {
    std::string out;
    AppendBase64(out, bytes);
    return out;
  };
  // A JSON body that hiding changes is shown as its hidden value, whatever hiding the text
  // would have given.
  if (json != nullptr && changes(*json)) {
    std::string encoded;
    std::string body = encode(*json, 2, SIZE_MAX, &encoded);
    return {std::move(body), std::move(encoded), true};
  }
  std::string body = text(decoded);
  if (body != decoded) {
    std::string encoded = base64(body);
    return {std::move(body), std::move(encoded), true};
  }
  // The raw bytes may hold a secret that decoding from another character set disguised.
  if (raw != decoded) {
    std::string rawHidden = text(raw);
    if (rawHidden != raw) return {RepairUTF8(rawHidden), base64(rawHidden), true};
  }
  return {std::move(body), base64(raw), false};
}

Header Redactor::header(const Header& raw) const {
  // A value that is a secret as a whole becomes the marker through text() as well.
  const bool hideAll = SensitiveHeader(raw.key) || headers.count(ToLowerASCII(raw.key)) > 0;
  return {raw.key, hideAll ? std::string(kRedacted) : text(raw.value)};
}

std::string Redactor::extractedPreview(std::string_view variable, std::string_view extracted) const {
  return field(variable) ? std::string(kRedacted) : text(extracted);
}

}  // namespace corvane::httprunner
