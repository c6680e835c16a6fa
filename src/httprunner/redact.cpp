#include "httprunner/redact.h"

#include <array>
#include <cstring>
#include <deque>
#include <optional>

#include "base/encoding.h"
#include "base/utf8.h"
#include "httprunner/body_json.h"

namespace corvane::httprunner {

namespace {

// Secrets shorter than this many characters are hidden only where they are a whole text:
// as substrings they would blank out ordinary words and numbers everywhere.
constexpr size_t kMinFormCharacters = 4;

constexpr std::array<std::string_view, 5> kSensitiveHeaders = {"authorization", "proxy-authorization", "cookie",
                                                               "set-cookie", "x-api-key"};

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
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += quoted[i]; break;
    }
  }
  return out;
}

Json RedactedJson() { return Json(std::string(kRedacted)); }

bool IsString(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

}  // namespace

bool sensitiveHeader(std::string_view name) {
  const std::string lower = ToLowerASCII(name);
  for (std::string_view sensitive : kSensitiveHeaders) {
    if (lower == sensitive) return true;
  }
  return false;
}

bool privateField(std::string_view name) {
  if (sensitiveHeader(name)) return true;
  std::string folded;
  for (char c : name) {
    if (c != '-' && c != '_') folded += c;
  }
  folded = ToLowerASCII(folded);
  if (folded == "password" || folded == "passwd" || folded == "secret" || folded == "apikey") return true;
  return folded.size() >= 5 && folded.compare(folded.size() - 5, 5, "token") == 0;
}

redactor newRedactor(const TextSet& secrets, const TextSet& privateHeaders, const TextSet& privateQueries) {
  redactor r;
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

bool redactor::field(std::string_view name) const {
  return privateField(name) || headers.count(ToLowerASCII(name)) > 0 || queries.count(name) > 0;
}

std::string redactor::text(std::string_view input) const {
  if (isSecret(input)) return std::string(kRedacted);
  return replacer.Replace(input, kRedacted);
}

Json redactor::value(const Json& input, std::string_view key, int depth) const {
  std::optional<Json> hidden = hide(input, key, depth);
  // An unchanged value holds no container deeper than the cut, so copying it is shallow.
  return hidden ? std::move(*hidden) : Json(input);
}

// Builds a new value only where something is hidden: most bodies hold nothing to hide, and
// copying a large tree for nothing would cost more than looking at it.
std::optional<Json> redactor::hide(const Json& input, std::string_view key, int depth) const {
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
        std::optional<Json> member = hide(it->second, it->first, depth + 1);
        if (!member && !out) continue;
        if (!out) {
          // The first change: take over the members before it as they are.
          out = Json::object();
          auto& copied = out->get_ref<Json::object_t&>();
          for (auto before = members.begin(); before != it; ++before) copied.emplace_hint(copied.end(), *before);
        }
        auto& object = out->get_ref<Json::object_t&>();
        object.emplace_hint(object.end(), it->first, member ? std::move(*member) : Json(it->second));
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

std::optional<std::string> redactor::hiddenString(std::string_view original) const {
  if (!isSecret(original) && !replacer.Contains(original)) return std::nullopt;
  std::string hidden = text(original);
  if (hidden == original) return std::nullopt;
  return hidden;
}

// What hiding needs to know about the values of one body, found as the walk goes: which
// member names are private fields, which strings can hold a form of a secret (only those
// that contain a position where the replacer's filter lets a form start, when the string
// stands in the text unescaped) and which values can be a secret as a whole (only those as
// long as one).
struct redactor::BodyWalk {
  static constexpr size_t kMaxCandidates = 4096;

  BodyWalk(const redactor& hide, const JsonText& json)
      : hide(hide), json(json), field([&hide](std::string_view name) { return hide.field(name); }) {
    for (const std::string& value : hide.values) {
      if (value.size() >= secretLengths.size()) secretLengths.resize(value.size() + 1);
      secretLengths[value.size()] = true;
    }
  }

  // Whether a form may start in [begin, end) of the text. The filter runs ahead only as far
  // as asked, so a walk that stops early reads little of a large body.
  bool mayHoldForm(size_t begin, size_t end) {
    while (scanned < end && !everyString) {
      const size_t next = hide.replacer.NextCandidate(json.text(), scanned);
      if (next == std::string_view::npos) {
        scanned = json.text().size();
        break;
      }
      candidates.push_back(next);
      scanned = next + 1;
      everyString = candidates.size() > kMaxCandidates;  // too many to keep: look at every string
    }
    if (everyString) return true;
    auto candidate = std::lower_bound(candidates.begin(), candidates.end(), begin);
    return candidate != candidates.end() && *candidate < end;
  }

  // Whether a value is as long as some secret (so that it may be one as a whole).
  bool maybeSecret(std::string_view text) const {
    return text.size() < secretLengths.size() && secretLengths[text.size()];
  }

  // The string value hidden, or nullopt when hiding leaves it as it is.
  std::optional<std::string> string(JsonText::Node node) {
    if (!json.plain(node)) return hide.hiddenString(json.string(node));
    const std::string_view content = json.plainContent(node);
    const size_t begin = static_cast<size_t>(content.data() - json.text().data());
    if (!maybeSecret(content) && !mayHoldForm(begin, begin + content.size())) return std::nullopt;
    return hide.hiddenString(content);
  }

  // Whether a number is written as a secret.
  bool number(JsonText::Node node) const {
    const std::string_view literal = json.raw(node);
    return maybeSecret(literal) && hide.isSecret(literal);
  }

  // Whether the value is the string `marker` (so that replacing it by the marker changes nothing).
  bool isString(JsonText::Node node, std::string_view marker) const {
    if (json.kind(node) != JsonText::Kind::kString) return false;
    return json.plain(node) ? json.plainContent(node) == marker : json.string(node) == marker;
  }

  const redactor& hide;
  const JsonText& json;
  NameAnswers field;  // whether a member name is a private field
  std::vector<bool> secretLengths;
  std::vector<size_t> candidates;  // every candidate before `scanned`
  size_t scanned = 0;
  bool everyString = false;
  std::deque<std::string> names;  // member names that needed decoding
};

bool redactor::changes(const JsonText& json) const {
  BodyWalk walk(*this, json);
  // Whether hiding changes a value, containers aside: those are looked into later, so that
  // the values near the root, where secrets mostly stand, are seen first.
  const auto changesValue = [&](JsonText::Node node, std::string_view key, int depth) {
    if (!key.empty() && walk.field(key)) return !walk.isString(node, kRedacted);
    if (depth > kMaxRedactDepth) return !walk.isString(node, kOmitted);
    if (json.kind(node) == JsonText::Kind::kString) return walk.string(node).has_value();
    if (json.kind(node) == JsonText::Kind::kNumber) return walk.number(node);
    return false;
  };
  const auto isContainer = [&](JsonText::Node node) {
    return json.kind(node) == JsonText::Kind::kObject || json.kind(node) == JsonText::Kind::kArray;
  };
  if (!isContainer(0)) return changesValue(0, std::string_view(), 0);
  std::vector<std::pair<JsonText::Node, int>> pending{{0, 0}};  // containers whose values are still to be seen
  std::vector<JsonText::Member> members;
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    const auto visit = [&](JsonText::Node child, std::string_view key) {
      const bool hiddenWhole = (!key.empty() && walk.field(key)) || depth + 1 > kMaxRedactDepth;
      if (!hiddenWhole && isContainer(child)) {
        pending.push_back({child, depth + 1});
        return false;
      }
      return changesValue(child, key, depth + 1);
    };
    if (json.kind(node) == JsonText::Kind::kObject) {
      json.members(node, members, walk.names);
      for (const auto& member : members) {
        if (visit(member.value, member.name)) return true;
      }
    } else {
      for (JsonText::Node e = json.first(node); e != json.end(node); e = json.next(e)) {
        if (visit(e, std::string_view())) return true;
      }
    }
  }
  return false;
}

// The same walk as EncodeJson's over the hidden tree, with an explicit stack of open
// containers whose member lists keep their room from one container to the next. Output
// goes through a cursor into room reserved ahead, since it is written in pieces of a few
// bytes.
std::string redactor::encode(const JsonText& json, size_t indent, size_t limit) const {
  BodyWalk walk(*this, json);
  struct Frame {
    JsonText::Node node = 0;
    bool object = false;
    std::vector<JsonText::Member> members;
    size_t nextMember = 0;
    JsonText::Node nextElement = 0;
    bool started = false;
  };
  std::vector<Frame> stack;
  size_t depth = 0;  // open frames

  std::string out;
  size_t used = 0;
  out.resize(std::min(limit, json.text().size() * (indent == 0 ? 1 : 2)) + 64);
  const auto put = [&](std::string_view piece) {
    if (out.size() - used < piece.size()) out.resize(std::max(out.size() * 2, used + piece.size()));
    char* to = out.data() + used;
    used += piece.size();
    // Most pieces are a few bytes long: copied in place rather than by a call.
    if (piece.size() > 16) {
      std::memcpy(to, piece.data(), piece.size());
      return;
    }
    for (char c : piece) *to++ = c;
  };
  std::string scratch;
  const auto quoted = [&](std::string_view text) {
    scratch.clear();
    AppendJsonString(scratch, text);
    put(scratch);
  };
  const std::string lines = "\n" + std::string(indent * (kMaxRedactDepth + 2), ' ');
  const auto newline = [&] {
    if (indent != 0) put(std::string_view(lines).substr(0, 1 + depth * indent));
  };
  const std::string redacted = EncodeJson(Json(std::string(kRedacted)));
  const std::string omitted = EncodeJson(Json(std::string(kOmitted)));
  // Writes a value, or opens its container.
  const auto value = [&](JsonText::Node node, std::string_view key) {
    if (!key.empty() && walk.field(key)) return put(redacted);
    if (static_cast<int>(depth) > kMaxRedactDepth) return put(omitted);
    const JsonText::Kind kind = json.kind(node);
    if (kind == JsonText::Kind::kObject || kind == JsonText::Kind::kArray) {
      const bool object = kind == JsonText::Kind::kObject;
      if (json.first(node) == json.end(node)) return put(object ? "{}" : "[]");
      put(object ? "{" : "[");
      if (depth == stack.size()) stack.emplace_back();
      Frame& frame = stack[depth++];
      frame.node = node;
      frame.object = object;
      frame.started = false;
      frame.nextMember = 0;
      frame.nextElement = json.first(node);
      if (object) json.members(node, frame.members, walk.names);
      return;
    }
    if (kind == JsonText::Kind::kString) {
      if (std::optional<std::string> hidden = walk.string(node)) return quoted(*hidden);
      if (!json.plain(node)) return quoted(json.string(node));
    } else if (kind == JsonText::Kind::kNumber && walk.number(node)) {
      return put(redacted);
    }
    put(json.raw(node));  // plain strings, numbers, true, false and null stand as written
  };
  const std::string_view colon = indent == 0 ? ":" : ": ";
  value(0, std::string_view());
  while (depth > 0 && used <= limit) {
    Frame& frame = stack[depth - 1];
    const bool done = frame.object ? frame.nextMember == frame.members.size()
                                   : frame.nextElement == json.end(frame.node);
    if (done) {
      --depth;
      newline();
      put(frame.object ? "}" : "]");
      continue;
    }
    if (frame.started) put(",");
    frame.started = true;
    newline();
    if (!frame.object) {
      const JsonText::Node element = frame.nextElement;
      frame.nextElement = json.next(element);
      value(element, std::string_view());  // may open a frame: `frame` is not used after it
      continue;
    }
    const JsonText::Member& member = frame.members[frame.nextMember++];
    if (json.plain(member.key)) {
      put(json.raw(member.key));
    } else {
      quoted(member.name);
    }
    put(colon);
    value(member.value, member.name);
  }
  out.resize(used);
  return out;
}

std::string redactor::url(const URL& input) const {
  URL out = input;
  QueryValues query;
  for (auto& [name, values] : input.Query()) {
    const bool hideAll = queries.count(name) > 0 || privateField(name);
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

HiddenBody redactor::response(std::string_view raw, std::string_view decoded, const Json* parsed) const {
  std::optional<JsonText> json;
  if (parsed != nullptr) json = JsonText::Parse(std::string(decoded));
  return hideBody(raw, decoded, json ? &*json : nullptr);
}

HiddenBody redactor::hideBody(std::string_view raw, std::string_view decoded, const JsonText* json) const {
  const auto base64 = [](std::string_view bytes) {
    std::string out;
    AppendBase64(out, bytes);
    return out;
  };
  // A JSON body that hiding changes is shown as its hidden value, whatever hiding the text
  // would have given.
  if (json != nullptr && changes(*json)) {
    std::string body = encode(*json, 2);
    std::string encoded = base64(body);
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

Header redactor::header(const Header& raw) const {
  // A value that is a secret as a whole becomes the marker through text() as well.
  const bool hideAll = sensitiveHeader(raw.key) || headers.count(ToLowerASCII(raw.key)) > 0;
  return {raw.key, hideAll ? std::string(kRedacted) : text(raw.value)};
}

std::string redactor::extractedPreview(std::string_view variable, std::string_view extracted) const {
  return field(variable) ? std::string(kRedacted) : text(extracted);
}

}  // namespace corvane::httprunner
