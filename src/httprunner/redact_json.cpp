// Hiding a JSON body read as text (JsonText): whether hiding would change it, and writing the
// hidden value as the tree encoder would write it, without building the tree. A body of
// 10 MiB holds some two million values, so the walk is written for the cost per value: output
// goes through a small staging buffer, pieces of a few bytes are copied without calls, and
// nothing is allocated per value unless something is hidden.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>

#include "base/json.h"
#include "httprunner/redact.h"

namespace corvane::httprunner {

namespace {

// Copies up to 32 bytes with a few loads and stores that may overlap, reading and writing
// only inside [from, from + n) and [to, to + n).
[[gnu::always_inline]] inline void CopyShort(char* to, const char* from, size_t n) {
  if (n >= 16) {
    char a[16], b[16];
    std::memcpy(a, from, 16);
    std::memcpy(b, from + n - 16, 16);
    std::memcpy(to, a, 16);
    std::memcpy(to + n - 16, b, 16);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Writes a piece at `to` and returns the end of it: up to 32 bytes without a call.
[[gnu::always_inline]] inline char* Append(char* to, std::string_view piece) {
  if (piece.size() <= 32) {
    CopyShort(to, piece.data(), piece.size());
  } else {
    std::memcpy(to, piece.data(), piece.size());
  }
  return to + piece.size();
}

// The encoder's output. Pieces are gathered in a staging buffer that stays in the cache and
// are appended to the result a stage at a time, so the result is never filled with zeros
// ahead of its content nor grown a few bytes at a time. Writers ask for room once for what
// they are about to write and then copy without further checks.
class StagedOutput {
 public:
  // The most that one request for room may ask for.
  static constexpr size_t kMaxRoom = 4096;

  explicit StagedOutput(size_t expected) { out_.reserve(expected); }

  size_t size() const { return out_.size() + used_; }

  // The cursor, with room for `bytes` (at most kMaxRoom) after it.
  [[gnu::always_inline]] char* room(size_t bytes) {
    if (kStage - used_ < bytes) flush();
    return stage_ + used_;
  }
  // Keeps what was written up to `end`.
  [[gnu::always_inline]] void commit(const char* end) { used_ = static_cast<size_t>(end - stage_); }

  [[gnu::always_inline]] void put(std::string_view piece) {
    if (piece.size() > kMaxRoom) return putLong(piece);
    commit(Append(room(piece.size()), piece));
  }

  std::string take() {
    flush();
    return std::move(out_);
  }

 private:
  static constexpr size_t kStage = 16 * 1024;

  void putLong(std::string_view piece) {
    flush();
    out_.append(piece);
  }
  void flush() {
    out_.append(stage_, used_);
    used_ = 0;
  }

  std::string out_;
  char stage_[kStage];
  size_t used_ = 0;
};

}  // namespace

// What hiding needs to know about the values of one body, found as the walk goes: which
// member names are private fields, which strings can hold a form of a secret (only those
// that contain a position where the replacer's filter lets a form start, when the string
// stands in the text unescaped) and which values can be a secret as a whole (only those as
// long as one).
struct redactor::BodyWalk {
  static constexpr size_t kMaxCandidates = 4096;
  static constexpr size_t kScanWindow = 16 * 1024;

  BodyWalk(const redactor& hide, const JsonText& json)
      : hide(hide), json(json), field([&hide](std::string_view name) { return hide.field(name); }) {
    for (const std::string& value : hide.values) {
      if (value.size() >= secretLengths.size()) secretLengths.resize(value.size() + 1);
      secretLengths[value.size()] = true;
    }
  }

  // Whether a form may start in [begin, end) of the text. The filter runs ahead a window at
  // a time, so a walk that stops early reads little of a large body while a whole walk does
  // not pay for a call per string.
  bool mayHoldForm(size_t begin, size_t end) {
    while (scanned < end && !everyString) {
      const size_t window = std::min(json.text().size(), std::max(end, scanned + kScanWindow));
      const size_t next = hide.replacer.NextCandidate(json.text(), scanned, window);
      if (next == std::string_view::npos) {
        scanned = window;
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
// containers whose member lists keep their room from one container to the next.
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

  // An indented body is mostly about twice as long as its compact text.
  StagedOutput out(std::min(limit, json.text().size() * (indent == 0 ? 1 : 2)) + 64);
  std::string scratch;
  const auto quoted = [&](std::string_view text) {
    scratch.clear();
    AppendJsonString(scratch, text);
    out.put(scratch);
  };
  const std::string lines = "\n" + std::string(indent * (kMaxRedactDepth + 2), ' ');
  // The line break and indentation before a value at the current depth.
  const auto line = [&] { return std::string_view(lines).substr(0, indent == 0 ? 0 : 1 + depth * indent); };
  const std::string_view colon = indent == 0 ? ":" : ": ";
  // Member names up to this long are written together with their line and colon.
  constexpr size_t kInlineName = 1024;
  const std::string redacted = EncodeJson(Json(std::string(kRedacted)));
  const std::string omitted = EncodeJson(Json(std::string(kOmitted)));

  // Writes a value, or opens its container.
  const auto value = [&](JsonText::Node node, std::string_view key) {
    if (!key.empty() && walk.field(key)) return out.put(redacted);
    if (static_cast<int>(depth) > kMaxRedactDepth) return out.put(omitted);
    switch (json.kind(node)) {
      case JsonText::Kind::kObject:
      case JsonText::Kind::kArray: {
        const bool object = json.kind(node) == JsonText::Kind::kObject;
        if (json.first(node) == json.end(node)) return out.put(object ? "{}" : "[]");
        out.put(object ? "{" : "[");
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
      case JsonText::Kind::kString:
        if (std::optional<std::string> hidden = walk.string(node)) return quoted(*hidden);
        if (!json.plain(node)) return quoted(json.string(node));
        break;
      case JsonText::Kind::kNumber:
        if (walk.number(node)) return out.put(redacted);
        break;
      default: break;
    }
    out.put(json.raw(node));  // plain strings, numbers, true, false and null stand as written
  };

  value(0, std::string_view());
  while (depth > 0 && out.size() <= limit) {
    Frame& frame = stack[depth - 1];
    const bool done = frame.object ? frame.nextMember == frame.members.size()
                                   : frame.nextElement == json.end(frame.node);
    if (done) {
      --depth;
      const std::string_view before = line();
      char* to = Append(out.room(before.size() + 1), before);
      *to++ = frame.object ? '}' : ']';
      out.commit(to);
      continue;
    }
    // The separator, the line and, for a member with a plain name of ordinary length, the
    // name and colon, in one piece of room.
    const JsonText::Member* member = frame.object ? &frame.members[frame.nextMember++] : nullptr;
    const bool nameInline = member != nullptr && json.plain(member->key) && json.raw(member->key).size() <= kInlineName;
    const std::string_view before = line();
    char* to = out.room(1 + before.size() + kInlineName + colon.size());
    if (frame.started) *to++ = ',';
    frame.started = true;
    to = Append(to, before);
    if (nameInline) to = Append(Append(to, json.raw(member->key)), colon);
    out.commit(to);
    if (member == nullptr) {
      const JsonText::Node element = frame.nextElement;
      frame.nextElement = json.next(element);
      value(element, std::string_view());  // may open a frame: `frame` is not used after it
      continue;
    }
    if (!nameInline) {
      if (json.plain(member->key)) {
        out.put(json.raw(member->key));
      } else {
        quoted(member->name);
      }
      out.put(colon);
    }
    value(member->value, member->name);
  }
  return out.take();
}

}  // namespace corvane::httprunner
