// Hiding a JSON body read as text (JsonText): whether hiding would change it, and writing the
// hidden value as the tree encoder would write it, without building the tree. A body of
// 10 MiB holds some two million values, so the walk is written for the cost per value
// (nothing is allocated per value unless something is hidden), and the writing of a large
// body is shared out among threads.
#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <numeric>
#include <optional>
#include <thread>

#include "base/json.h"
#include "base/parallel.h"
#include "httprunner/redact.h"
#include "httprunner/staged_output.h"

namespace corvane::httprunner {

// What hiding needs to know about the values of one body, found as the walk goes: which
// member names are private fields, which strings can hold a form of a secret (only those
// that contain a position where the replacer's filter lets a form start, when the string
// stands in the text unescaped) and which values can be a secret as a whole (only those as
// long as one).
struct Redactor::BodyWalk {
  static constexpr size_t kMaxCandidates = 4096;
  static constexpr size_t kScanWindow = 16 * 1024;

  BodyWalk(const Redactor& hide, const JsonText& json)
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

  // Goes on from `offset`: this walk asks about nothing before it that it has not asked
  // about yet.
  void skipTo(size_t offset) { scanned = std::max(scanned, offset); }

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

  const Redactor& hide;
  const JsonText& json;
  NameAnswers field;  // whether a member name is a private field
  std::vector<bool> secretLengths;
  std::vector<size_t> candidates;  // every candidate before `scanned`
  size_t scanned = 0;
  bool everyString = false;
  std::deque<std::string> names;  // member names that needed decoding
};

bool Redactor::changes(const JsonText& json) const {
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
    // Plain variables, not a structured binding: clang 14 cannot capture those in a lambda.
    const JsonText::Node node = pending.back().first;
    const int depth = pending.back().second;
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
        if (walk.string(member.key) || visit(member.value, member.name)) return true;
      }
    } else {
      for (JsonText::Node e = json.first(node); e != json.end(node); e = json.next(e)) {
        if (visit(e, std::string_view())) return true;
      }
    }
  }
  return false;
}

// Writes the hidden value as EncodeJson writes the hidden tree: the same walk, with an
// explicit stack of open containers whose member lists keep their room from one container
// to the next. It can also write a stretch of one array's elements, as they stand in the
// whole text, and take such stretches written elsewhere in place of its own walk.
class Redactor::BodyEncoder {
 public:
  // A stretch of elements written elsewhere: when the walk comes to element `at` of `array`,
  // `write` puts the text of the elements from there to the array's end.
  struct Splice {
    JsonText::Node array = 0;
    JsonText::Node at = 0;
    std::function<void(StagedOutput&)> write;
  };

  BodyEncoder(const Redactor& hide, const JsonText& json, size_t indent, size_t expected)
      : walk_(hide, json),
        json_(json),
        indent_(indent),
        out_(expected),
        lines_("\n" + std::string(indent * (kMaxRedactDepth + 2), ' ')),
        colon_(indent == 0 ? ":" : ": "),
        redacted_(EncodeJson(Json(std::string(kRedacted)))),
        omitted_(EncodeJson(Json(std::string(kOmitted)))) {}

  // The whole value; stops once more than `limit` bytes are written.
  void writeAll(size_t limit) {
    value(0, std::string_view());
    run(0, limit);
  }

  // The elements [from, to) of an array whose elements stand inside `frames` open containers,
  // each after its separator as it follows an earlier element.
  void writeElements(JsonText::Node array, JsonText::Node from, JsonText::Node to, size_t frames) {
    walk_.skipTo(static_cast<size_t>(json_.raw(from).data() - json_.text().data()));  // nothing before is asked about
    stack_.resize(frames);
    Frame& frame = stack_[frames - 1];
    frame.node = array;
    frame.object = false;
    frame.nextElement = from;
    frame.endElement = to;
    frame.started = true;
    frame.partial = true;
    depth_ = frames;
    run(frames - 1, SIZE_MAX);
  }

  void setSplice(Splice splice) { splice_ = std::move(splice); }
  void alsoBase64(Base64Writer* base64) { out_.alsoBase64(base64); }
  std::string take() { return out_.take(); }

 private:
  struct Frame {
    JsonText::Node node = 0;
    bool object = false;
    std::vector<JsonText::Member> members;
    size_t nextMember = 0;
    JsonText::Node nextElement = 0;
    JsonText::Node endElement = 0;
    bool started = false;
    bool partial = false;  // a stretch of elements: neither line nor bracket after it
    // The names written, in the order of `members`, when hiding changed one of them.
    std::vector<std::string_view> shown;
  };

  // Member names are hidden as texts. Where that changes one, the members go in the order of
  // the names written, the last of equal names winning, as the hidden tree holds them.
  void showNames(Frame& frame) {
    frame.shown.clear();
    bool renamed = false;
    for (const JsonText::Member& member : frame.members) {
      std::optional<std::string> hidden = walk_.string(member.key);
      renamed = renamed || hidden.has_value();
      frame.shown.push_back(hidden ? std::string_view(walk_.names.emplace_back(std::move(*hidden))) : member.name);
    }
    if (!renamed) {
      frame.shown.clear();
      return;
    }
    std::vector<size_t> order(frame.members.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return frame.shown[a] < frame.shown[b]; });
    std::vector<JsonText::Member> members;
    std::vector<std::string_view> shown;
    for (size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && frame.shown[order[k + 1]] == frame.shown[order[k]]) continue;
      members.push_back(frame.members[order[k]]);
      shown.push_back(frame.shown[order[k]]);
    }
    frame.members = std::move(members);
    frame.shown = std::move(shown);
  }

  // Member names up to this long are written together with their line and colon.
  static constexpr size_t kInlineName = 1024;

  // The line break and indentation before a value inside the open containers.
  std::string_view line() const { return std::string_view(lines_).substr(0, indent_ == 0 ? 0 : 1 + depth_ * indent_); }

  void quoted(std::string_view text) {
    scratch_.clear();
    AppendJsonString(scratch_, text);
    out_.put(scratch_);
  }

  // Writes a value, or opens its container.
  void value(JsonText::Node node, std::string_view key) {
    if (!key.empty() && walk_.field(key)) return out_.put(redacted_);
    if (static_cast<int>(depth_) > kMaxRedactDepth) return out_.put(omitted_);
    switch (json_.kind(node)) {
      case JsonText::Kind::kObject:
      case JsonText::Kind::kArray: {
        const bool object = json_.kind(node) == JsonText::Kind::kObject;
        if (json_.first(node) == json_.end(node)) return out_.put(object ? "{}" : "[]");
        out_.put(object ? "{" : "[");
        if (depth_ == stack_.size()) stack_.emplace_back();
        Frame& frame = stack_[depth_++];
        frame.node = node;
        frame.object = object;
        frame.started = false;
        frame.partial = false;
        frame.nextMember = 0;
        frame.nextElement = json_.first(node);
        frame.endElement = json_.end(node);
        if (object) {
          json_.members(node, frame.members, walk_.names);
          showNames(frame);
        }
        return;
      }
      case JsonText::Kind::kString:
        if (std::optional<std::string> hidden = walk_.string(node)) return quoted(*hidden);
        if (!json_.plain(node)) return quoted(json_.string(node));
        break;
      case JsonText::Kind::kNumber:
        if (walk_.number(node)) return out_.put(redacted_);
        break;
      default:
        break;
    }
    out_.put(json_.raw(node));  // plain strings, numbers, true, false and null stand as written
  }

  // Writes on until the frames above `base` are closed or more than `limit` bytes are written.
  void run(size_t base, size_t limit) {
    while (depth_ > base && out_.size() <= limit) {
      Frame& frame = stack_[depth_ - 1];
      if (!frame.object && splice_.write && frame.node == splice_.array && frame.nextElement == splice_.at) {
        splice_.write(out_);
        frame.nextElement = frame.endElement;
        frame.started = true;
        // Nothing in the stretch is asked about here: the secret filter goes on after it.
        walk_.skipTo(static_cast<size_t>(json_.raw(frame.endElement).data() - json_.text().data()));
      }
      const bool done = frame.object ? frame.nextMember == frame.members.size() : frame.nextElement == frame.endElement;
      if (done) {
        --depth_;
        if (frame.partial) continue;
        const std::string_view before = line();
        char* to = StagedOutput::Copy(out_.room(before.size() + 1), before);
        *to++ = frame.object ? '}' : ']';
        out_.commit(to);
        continue;
      }
      // The separator, the line and, for a member with a plain name of ordinary length, the
      // name and colon, in one piece of room.
      const JsonText::Member* member = frame.object ? &frame.members[frame.nextMember++] : nullptr;
      const bool renamed = member != nullptr && !frame.shown.empty();
      const std::string_view shownName = renamed ? frame.shown[frame.nextMember - 1] : std::string_view();
      const bool nameInline =
          member != nullptr && !renamed && json_.plain(member->key) && json_.raw(member->key).size() <= kInlineName;
      const std::string_view before = line();
      char* to = out_.room(1 + before.size() + kInlineName + colon_.size());
      if (frame.started) *to++ = ',';
      frame.started = true;
      to = StagedOutput::Copy(to, before);
      if (nameInline) to = StagedOutput::Copy(StagedOutput::Copy(to, json_.raw(member->key)), colon_);
      out_.commit(to);
      if (member == nullptr) {
        const JsonText::Node element = frame.nextElement;
        frame.nextElement = json_.next(element);
        value(element, std::string_view());  // may open a frame: `frame` is not used after it
        continue;
      }
      if (!nameInline) {
        if (renamed) {
          quoted(shownName);
        } else if (json_.plain(member->key)) {
          out_.put(json_.raw(member->key));
        } else {
          quoted(member->name);
        }
        out_.put(colon_);
      }
      value(member->value, member->name);
    }
  }

  BodyWalk walk_;
  const JsonText& json_;
  const size_t indent_;
  StagedOutput out_;
  const std::string lines_;
  const std::string_view colon_;
  const std::string redacted_;
  const std::string omitted_;
  std::string scratch_;
  std::vector<Frame> stack_;
  size_t depth_ = 0;  // open frames
  Splice splice_;
};

namespace {

// Bodies with fewer values than this are written by one thread: starting others costs more.
constexpr size_t kMinSharedValues = size_t{1} << 16;

// Where writing a large body can be shared out: an array that holds most of the body in many
// elements, reached from the root through the containers that hold most of it, none of them
// under a member name whose value is hidden whole. Its elements are cut into `parts`
// stretches of about as many values each.
struct SharedArray {
  JsonText::Node array = 0;
  size_t frames = 0;                   // open containers around its elements
  std::vector<JsonText::Node> bounds;  // stretch k is [bounds[k], bounds[k + 1])
};

std::optional<SharedArray> FindSharedArray(const JsonText& json, const std::function<bool(std::string_view)>& hidden,
                                           size_t parts) {
  const auto span = [&](JsonText::Node node) { return static_cast<size_t>(json.next(node) - node); };
  const auto isContainer = [&](JsonText::Node node) {
    return json.kind(node) == JsonText::Kind::kObject || json.kind(node) == JsonText::Kind::kArray;
  };
  if (!isContainer(0) || span(0) < kMinSharedValues) return std::nullopt;
  JsonText::Node node = 0;
  size_t frames = 1;
  std::deque<std::string> names;
  std::vector<JsonText::Member> members;
  while (frames < static_cast<size_t>(kMaxRedactDepth)) {
    // The child that holds the most values; of an array also the number of elements and,
    // in the same pass, where each stretch would begin.
    JsonText::Node largest = 0;
    size_t largestSpan = 0;
    std::string_view largestName;
    size_t elements = 0;
    SharedArray shared{node, frames, {json.first(node)}};
    if (json.kind(node) == JsonText::Kind::kObject) {
      json.members(node, members, names);
      for (const JsonText::Member& member : members) {
        if (span(member.value) > largestSpan) {
          largest = member.value;
          largestSpan = span(member.value);
          largestName = member.name;
        }
      }
    } else {
      const size_t total = span(node) - 2;  // the values inside, brackets aside
      size_t seen = 0;
      for (JsonText::Node e = json.first(node), after = 0; e != json.end(node); e = after, ++elements) {
        after = json.next(e);
        if (seen * parts >= total * shared.bounds.size() && e != shared.bounds.back()) shared.bounds.push_back(e);
        if (after - e > largestSpan) {
          largest = e;
          largestSpan = after - e;
        }
        seen += after - e;
      }
      shared.bounds.push_back(json.end(node));
    }
    const bool manyElements = json.kind(node) == JsonText::Kind::kArray && elements >= 4 * parts;
    if (manyElements && largestSpan * 2 < span(node)) {
      if (shared.bounds.size() < 3) return std::nullopt;
      return shared;
    }
    if (largest == 0 || !isContainer(largest) || largestSpan * 2 < span(node)) return std::nullopt;
    if (!largestName.empty() && hidden(largestName)) return std::nullopt;
    node = largest;
    ++frames;
  }
  return std::nullopt;
}

}  // namespace

std::string Redactor::encode(const JsonText& json, size_t indent, size_t limit, std::string* base64) const {
  // An indented body is mostly about twice as long as its compact text.
  const auto expected = [&](size_t textBytes) { return std::min(limit, textBytes * (indent == 0 ? 1 : 2)) + 64; };
  BodyEncoder encoder(*this, json, indent, expected(json.text().size()));
  // A whole large body is written by several threads, each a stretch of the elements of one
  // large array; this one writes the rest and puts their text in place in order.
  const size_t parts = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4);
  std::optional<SharedArray> shared;
  if (limit == SIZE_MAX && parts == 2 && json.middle()) {
    // Two stretches: the place where the reading of the text was shared out serves, and
    // looking for one would cost a walk over every element.
    const JsonText::Middle& middle = *json.middle();
    shared =
        SharedArray{middle.array, middle.frames, {json.first(middle.array), middle.element, json.end(middle.array)}};
  } else if (limit == SIZE_MAX) {
    shared = FindSharedArray(
        json, [this](std::string_view name) { return field(name); }, parts);
  }
  // The text of the elements [from, to) of the shared array.
  const auto writeStretch = [&](JsonText::Node from, JsonText::Node to) {
    const size_t bytes = static_cast<size_t>(json.raw(to - 1).data() - json.raw(from).data());
    BodyEncoder stretch(*this, json, indent, expected(bytes));
    stretch.writeElements(shared->array, from, to, shared->frames);
    return stretch.take();
  };
  std::vector<std::future<std::string>> stretches;  // each waits for its thread when destroyed
  for (size_t k = 1; shared && k + 1 < shared->bounds.size(); ++k) {
    const JsonText::Node from = shared->bounds[k], to = shared->bounds[k + 1];
    std::optional<std::future<std::string>> stretch =
        RunOnOwnThread([&writeStretch, from, to] { return writeStretch(from, to); });
    if (!stretch) {
      stretches.clear();  // no thread to be had: this one writes it all
      shared.reset();
      break;
    }
    stretches.push_back(std::move(*stretch));
  }
  if (shared) {
    encoder.setSplice({shared->array, shared->bounds[1], [&stretches](StagedOutput& out) {
                         for (auto& stretch : stretches) out.put(stretch.get());
                       }});
  }
  std::optional<Base64Writer> base64Writer;
  if (base64 != nullptr) {
    base64->reserve((expected(json.text().size()) + 2) / 3 * 4);
    encoder.alsoBase64(&base64Writer.emplace(*base64));
  }
  encoder.writeAll(limit);
  std::string text = encoder.take();
  if (base64Writer) base64Writer->finish();
  return text;
}

}  // namespace corvane::httprunner
