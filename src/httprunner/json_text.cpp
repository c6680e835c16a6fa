#include "httprunner/json_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "httprunner/body_json.h"

namespace corvane::httprunner {

namespace {

constexpr size_t kMaxTextBytes = size_t{1} << 31;

// The code unit of the four hexadecimal digits at s[i], or -1.
int32_t CodeUnit(const unsigned char* s, size_t n, size_t i) {
  if (i + 4 > n) return -1;
  int32_t unit = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int digit = HexDigitValue(s[i + k]);
    if (digit < 0) return -1;
    unit = unit << 4 | digit;
  }
  return unit;
}

// Bytes that may stand in a string without ending it or needing a closer look.
struct PlainStringBytes {
  bool table[256];
  constexpr PlainStringBytes() : table() {
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
  }
};
constexpr PlainStringBytes kPlainStringBytes;

}  // namespace

std::optional<JsonText> JsonText::Parse(std::string text) {
  // Like parseJSON: a byte-order mark is no JSON white space.
  if (text.size() >= kMaxTextBytes || std::string_view(text).substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  JsonText out;
  out.text_ = std::move(text);
  Outcome outcome = out.Index();
  if (outcome == Outcome::kInvalidUTF8) {
    // Invalid UTF-8 reads as U+FFFD, as the tree parser reads it; it can only stand inside
    // strings of a valid text, so this is rare.
    out.text_ = RepairUTF8(out.text_);
    if (out.text_.size() >= kMaxTextBytes) return std::nullopt;
    outcome = out.Index();
  }
  if (outcome != Outcome::kValid) return std::nullopt;
  return out;
}

// One pass over the text with an explicit stack of open containers. The grammar is JSON's:
// the tree parser accepts exactly the same texts, and numbers whose value a double cannot
// hold (1e400) are refused as it refuses them. It can also read the elements of an array
// from a given position up to the bracket that closes it, and take such a stretch read by
// another thread in place of reading it itself.
class JsonText::Indexer {
 public:
  Indexer(std::string_view text, std::vector<Entry>& entries)
      : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), entries_(entries) {}

  // The whole text as one value, with white space around it; where a stretch read ahead is
  // taken goes to `middle`.
  Outcome document(Stretch* ahead, std::optional<Middle>& middle) {
    middle_ = &middle;
    return run(false, ahead);
  }
  // The elements from `from` on, up to the bracket that closes their array, whose position
  // goes to `end`.
  Outcome elements(size_t from, size_t& end) {
    i_ = from;
    const Outcome outcome = run(true, nullptr);
    end = i_;
    return outcome;
  }

 private:
  Outcome run(bool elements, Stretch* ahead);
  bool scanString();
  bool scanNumber();
  bool scanWord(std::string_view word) {
    if (std::string_view(reinterpret_cast<const char*>(s_), n_).substr(i_, word.size()) != word) return false;
    add(i_, static_cast<uint32_t>(word.size()));
    i_ += word.size();
    return true;
  }
  void skipSpace() {
    while (i_ < n_ && IsJsonSpace(s_[i_])) ++i_;
  }
  void add(size_t offset, uint32_t aux) { entries_.push_back({static_cast<uint32_t>(offset), aux}); }
  Outcome failed() const { return badUTF8_ ? Outcome::kInvalidUTF8 : Outcome::kInvalid; }

  const unsigned char* s_;
  size_t n_;
  size_t i_ = 0;
  std::vector<Entry>& entries_;
  std::vector<uint32_t> open_;
  bool badUTF8_ = false;
  std::optional<Middle>* middle_ = nullptr;
};

// The elements of an array in the second half of a large text, read by another thread while
// the first half is read: from `at`, where a container begins after a comma that follows
// another container, up to the bracket that closes their array. Found by looking at the
// bytes only, `at` may turn out to stand inside a string; the stretch is taken only when the
// reading of the text before it comes to `at` as the start of an array element, and then
// holds exactly what that reading would have found. Its entries link to each other by
// their own numbering, from 0.
struct JsonText::Stretch {
  struct Read {
    Outcome outcome = Outcome::kInvalid;
    std::vector<Entry> entries;
    size_t end = 0;
  };
  size_t at = 0;
  std::future<Read> read;
};

namespace {
// Texts shorter than this are read by one thread: starting another costs more.
constexpr size_t kMinSharedBytes = size_t{1} << 20;
// How far past the middle a place to share the reading is looked for.
constexpr size_t kMaxShareSearch = size_t{1} << 20;
}  // namespace

JsonText::Outcome JsonText::Index() {
  index_.clear();
  index_.reserve(text_.size() / 4 + 16);  // room that is never touched costs no memory
  std::optional<Stretch> ahead;
  if (text_.size() >= kMinSharedBytes) {
    // The first comma past the middle between two containers, as between the elements of
    // an array of objects.
    const size_t middle = text_.size() / 2;
    const size_t limit = std::min(text_.size(), middle + kMaxShareSearch);
    for (size_t comma = text_.find(',', middle); comma < limit; comma = text_.find(',', comma + 1)) {
      size_t before = comma, at = comma + 1;
      while (before > 0 && IsJsonSpace(static_cast<unsigned char>(text_[before - 1]))) --before;
      while (at < text_.size() && IsJsonSpace(static_cast<unsigned char>(text_[at]))) ++at;
      const bool closes = before > 0 && (text_[before - 1] == '}' || text_[before - 1] == ']');
      if (closes && at < text_.size() && (text_[at] == '{' || text_[at] == '[')) {
        std::optional<std::future<Stretch::Read>> read = RunOnOwnThread([this, at] {
          Stretch::Read read;
          read.entries.reserve((text_.size() - at) / 4 + 16);
          read.outcome = Indexer(text_, read.entries).elements(at, read.end);
          return read;
        });
        if (read) ahead = Stretch{at, std::move(*read)};
        break;
      }
    }
  }
  middle_.reset();
  return Indexer(text_, index_).document(ahead ? &*ahead : nullptr, middle_);
}

JsonText::Outcome JsonText::Indexer::run(bool elements, Stretch* ahead) {
  enum class Expect { kValue, kName, kAfterValue } expect = Expect::kValue;
  while (true) {
    skipSpace();
    if (expect == Expect::kAfterValue) {
      if (open_.empty()) {
        if (!elements) {
          // The tree parser takes a NUL byte for the end of the input.
          return i_ == n_ || s_[i_] == '\0' ? Outcome::kValid : Outcome::kInvalid;
        }
        if (i_ < n_ && s_[i_] == ',') {
          ++i_;
          expect = Expect::kValue;
          continue;
        }
        return i_ < n_ && s_[i_] == ']' ? Outcome::kValid : Outcome::kInvalid;
      }
      if (i_ >= n_) return Outcome::kInvalid;
      const bool inObject = s_[entries_[open_.back()].offset & ~kOpens] == '{';
      if (s_[i_] == ',') {
        ++i_;
        expect = inObject ? Expect::kName : Expect::kValue;
        continue;
      }
      if (s_[i_] != (inObject ? '}' : ']')) return Outcome::kInvalid;
      entries_[open_.back()].aux = static_cast<uint32_t>(entries_.size());
      add(i_++, open_.back());
      open_.pop_back();
      continue;
    }
    if (i_ >= n_) return Outcome::kInvalid;
    if (expect == Expect::kName) {
      if (s_[i_] != '"' || !scanString()) return failed();
      skipSpace();
      if (i_ >= n_ || s_[i_] != ':') return Outcome::kInvalid;
      ++i_;
      expect = Expect::kValue;
      continue;
    }
    expect = Expect::kAfterValue;
    if (ahead != nullptr && i_ == ahead->at && !open_.empty() && s_[entries_[open_.back()].offset & ~kOpens] == '[') {
      // The rest of this array was read meanwhile: its entries follow, their links to each
      // other moved by the entries before them.
      Stretch::Read read = ahead->read.get();
      ahead = nullptr;
      if (read.outcome == Outcome::kValid) {
        const auto base = static_cast<uint32_t>(entries_.size());
        *middle_ = Middle{open_.back(), base, open_.size()};
        for (Entry entry : read.entries) {
          const unsigned char c = s_[entry.offset & ~kOpens];
          if (c == '{' || c == '[' || c == '}' || c == ']') entry.aux += base;
          entries_.push_back(entry);
        }
        i_ = read.end;
        continue;
      }
      // Otherwise the text is read on here, and finds the same fault.
    }
    bool scanned = true;
    switch (s_[i_]) {
      case '{':
      case '[': {
        const bool object = s_[i_] == '{';
        open_.push_back(static_cast<uint32_t>(entries_.size()));
        entries_.push_back({static_cast<uint32_t>(i_++) | kOpens, 0});
        skipSpace();
        if (i_ < n_ && s_[i_] == (object ? '}' : ']')) {
          entries_[open_.back()].aux = static_cast<uint32_t>(entries_.size());
          add(i_++, open_.back());
          open_.pop_back();
        } else {
          expect = object ? Expect::kName : Expect::kValue;
        }
        break;
      }
      case '"':
        scanned = scanString();
        break;
      case 't':
        scanned = scanWord("true");
        break;
      case 'f':
        scanned = scanWord("false");
        break;
      case 'n':
        scanned = scanWord("null");
        break;
      default:
        scanned = (s_[i_] == '-' || IsDigit(s_[i_])) && scanNumber();
        break;
    }
    if (!scanned) return failed();
  }
}

// A string literal at s_[i_]; false when it is not one.
bool JsonText::Indexer::scanString() {
  const unsigned char* s = s_;
  const size_t n = n_;
  size_t i = i_;
  const size_t start = i++;
  bool plain = true;
  while (true) {
    // Many bytes at a time while none of them is a quote, a backslash, a control character
    // or part of a multi-byte sequence.
#if defined(__SSE2__)
    // Compared as signed bytes, the last two are exactly those below 0x20.
    const __m128i quote16 = _mm_set1_epi8('"'), backslash16 = _mm_set1_epi8('\\'), space16 = _mm_set1_epi8(0x20);
    while (i + 16 <= n) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote16), _mm_cmpeq_epi8(block, backslash16)),
                       _mm_cmplt_epi8(block, space16));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask != 0) {
        i += static_cast<size_t>(__builtin_ctz(mask));
        break;
      }
      i += 16;
    }
#else
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      constexpr uint64_t kOnes = 0x0101010101010101u;
      constexpr uint64_t kHigh = 0x8080808080808080u;
      const uint64_t quote = word ^ (kOnes * '"');
      const uint64_t backslash = word ^ (kOnes * '\\');
      const uint64_t special =
          ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | (word - kOnes * 0x20) | word;
      if ((special & kHigh) != 0) break;
      i += 8;
    }
#endif
    while (i < n && kPlainStringBytes.table[s[i]]) ++i;
    if (i >= n) return false;
    const unsigned char c = s[i];
    if (c == '"') break;
    if (c == '\\') {
      plain = false;
      if (i + 1 >= n) return false;
      switch (s[i + 1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          i += 2;
          continue;
        case 'u':
          break;
        default:
          return false;
      }
      const int32_t unit = CodeUnit(s, n, i + 2);
      if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
      i += 6;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 1 >= n || s[i] != '\\' || s[i + 1] != 'u') return false;
        const int32_t low = CodeUnit(s, n, i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        i += 6;
      }
      continue;
    }
    if (c < 0x20) return false;
    const size_t length = ValidSequenceLength(std::string_view(reinterpret_cast<const char*>(s) + i, n - i));
    if (length == 0) {
      badUTF8_ = true;
      return false;
    }
    // U+2028 and U+2029 are written escaped.
    if (c == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) plain = false;
    i += length;
  }
  ++i;
  i_ = i;
  add(start, static_cast<uint32_t>(i - start) | (plain ? 0 : kNotPlain));
  return true;
}

bool JsonText::Indexer::scanNumber() {
  const unsigned char* s = s_;
  const size_t n = n_;
  size_t i = i_;
  const size_t start = i;
  if (s[i] == '-') ++i;
  if (i >= n) return false;
  if (s[i] == '0') {
    ++i;
  } else if (IsDigit(s[i])) {
    while (i < n && IsDigit(s[i])) ++i;
  } else {
    return false;
  }
  bool exponent = false;
  if (i < n && s[i] == '.') {
    ++i;
    if (i >= n || !IsDigit(s[i])) return false;
    while (i < n && IsDigit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || !IsDigit(s[i])) return false;
    while (i < n && IsDigit(s[i])) ++i;
  }
  // Without an exponent, fewer than 300 characters stay far below the largest double.
  if (exponent || i - start >= 300) {
    const std::string literal(reinterpret_cast<const char*>(s) + start, i - start);
    if (!std::isfinite(std::strtod(literal.c_str(), nullptr))) return false;
  }
  i_ = i;
  add(start, static_cast<uint32_t>(i - start));
  return true;
}

std::string JsonText::string(Node node) const {
  if (plain(node)) return std::string(plainContent(node));
  const std::string_view literal = raw(node);
  const auto* s = reinterpret_cast<const unsigned char*>(literal.data());
  const size_t n = literal.size() - 1;  // without the closing quote
  std::string out;
  out.reserve(n);
  for (size_t i = 1; i < n;) {
    if (s[i] != '\\') {
      out += static_cast<char>(s[i++]);
      continue;
    }
    const char escape = static_cast<char>(s[i + 1]);
    i += 2;
    switch (escape) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        // The index checked the digits and the pairing of surrogates.
        uint32_t cp = static_cast<uint32_t>(CodeUnit(s, n, i));
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(CodeUnit(s, n, i + 2)) - 0xDC00);
          i += 6;
        }
        AppendUTF8(cp, out);
        break;
      }
      default:
        out += escape;
        break;  // " \ /
    }
  }
  return out;
}

std::string_view JsonText::nameOf(Node name, std::deque<std::string>& names) const {
  if (plain(name)) return plainContent(name);
  return names.emplace_back(string(name));
}

void JsonText::members(Node object, std::vector<Member>& out, std::deque<std::string>& names) const {
  // Byte order of the names; names mostly differ in their first byte.
  const auto before = [](std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0])
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
  };
  out.clear();
  if (kind(object) != Kind::kObject) return;
  bool sorted = true;  // strictly increasing names: nothing to reorder or drop
  for (Node name = first(object); name != end(object); name = next(name + 1)) {
    Member member{plain(name) ? plainContent(name) : nameOf(name, names), name, name + 1};
    if (!out.empty() && !before(out.back().name, member.name)) sorted = false;
    out.push_back(member);
  }
  if (sorted) return;
  // Stable, so that equal names stay in the text's order. Objects mostly have few members.
  if (out.size() <= 16) {
    for (size_t k = 1; k < out.size(); ++k) {
      const Member moving = out[k];
      size_t at = k;
      for (; at > 0 && before(moving.name, out[at - 1].name); --at) out[at] = out[at - 1];
      out[at] = moving;
    }
  } else {
    std::stable_sort(out.begin(), out.end(), [&](const Member& a, const Member& b) { return before(a.name, b.name); });
  }
  // Of equal names the last one, in the text's order, is the one the tree keeps.
  size_t kept = 0;
  for (size_t k = 0; k < out.size(); ++k) {
    if (k + 1 < out.size() && out[k + 1].name == out[k].name) continue;
    out[kept++] = out[k];
  }
  out.resize(kept);
}

std::optional<JsonText::Node> JsonText::member(Node object, std::string_view name) const {
  std::optional<Node> found;
  if (kind(object) != Kind::kObject) return found;
  for (Node key = first(object); key != end(object); key = next(key + 1)) {
    const bool match = plain(key) ? plainContent(key) == name : string(key) == name;
    if (match) found = key + 1;
  }
  return found;
}

std::optional<JsonText::Node> JsonText::element(Node array, size_t index) const {
  if (kind(array) != Kind::kArray) return std::nullopt;
  Node node = first(array);
  for (size_t k = 0; node != end(array); ++k, node = next(node)) {
    if (k == index) return node;
  }
  return std::nullopt;
}

Json JsonText::tree(Node node) const {
  std::optional<Json> value = parseJSON(raw(node));
  return value ? std::move(*value) : Json();
}

}  // namespace corvane::httprunner
