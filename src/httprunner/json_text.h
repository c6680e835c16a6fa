// JSON response bodies read in place. A body of several MiB holds hundreds of thousands of
// values; building a tree of them costs far more than reading the text, and a run needs only a
// few of them (the values that checks and extractions name) plus one walk to hide secrets.
// JsonText checks the text once, by exactly the rules of parseJSON (one JSON value with white
// space around it, numbers that a double can hold, surrogate pairs in escapes, invalid UTF-8
// read as U+FFFD), and records where every value begins and ends in a flat index. Walking it
// gives what a walk of the parsed tree gives: object members in byte order of their names,
// the last of duplicate names winning, numbers as written. Everything is done without
// recursion, so hostile nesting costs heap, not stack.
//
// Thread-safety: immutable once parsed; may be read from any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace corvane::httprunner {

// The answer to a question about member names (is it private?), kept for the names seen last
// in a small direct-mapped table: a body repeats a few names many times over. The names must
// outlive the cache (views into a JsonText or its decoded names).
class NameAnswers {
 public:
  explicit NameAnswers(std::function<bool(std::string_view)> ask) : ask_(std::move(ask)) {}

  bool operator()(std::string_view name) {
    const size_t slot = name.empty() ? 0
                                     : (name.size() * 31 + static_cast<unsigned char>(name.front()) * 7 +
                                        static_cast<unsigned char>(name.back())) %
                                           slots_.size();
    Slot& answer = slots_[slot];
    if (!answer.known || !Same(answer.name, name)) answer = {name, ask_(name), true};
    return answer.yes;
  }

 private:
  // Equal texts, compared without a call for the short names that bodies mostly have.
  static bool Same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return a == b;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  struct Slot {
    std::string_view name;
    bool yes = false;
    bool known = false;
  };
  std::function<bool(std::string_view)> ask_;
  std::array<Slot, 64> slots_{};
};

class JsonText {
 public:
  enum class Kind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };
  // A value: its position in the index. The root is 0.
  using Node = uint32_t;
  struct Member {
    std::string_view name;  // decoded
    Node key;               // the name's string literal
    Node value;
  };

  // The text as one JSON value, or nullopt where parseJSON finds none. Texts of 2 GiB or more
  // are not read (response bodies stop at 10 MiB).
  static std::optional<JsonText> Parse(std::string text);

  // The text read (invalid UTF-8 already replaced by U+FFFD).
  const std::string& text() const { return text_; }

  Kind kind(Node node) const {
    switch (text_[index_[node].offset & ~kOpens]) {
      case '{':
        return Kind::kObject;
      case '[':
        return Kind::kArray;
      case '"':
        return Kind::kString;
      case 't':
        return Kind::kTrue;
      case 'f':
        return Kind::kFalse;
      case 'n':
        return Kind::kNull;
      default:
        return Kind::kNumber;
    }
  }
  // The value as written, from its first to its last byte.
  std::string_view raw(Node node) const {
    const Entry& entry = index_[node];
    const size_t begin = entry.offset & ~kOpens;
    const size_t length = opens(node) ? index_[entry.aux].offset + 1 - begin : entry.aux & ~kNotPlain;
    return std::string_view(text_).substr(begin, length);
  }
  // Whether a string's literal is exactly how EncodeJson writes its content (no escapes, no
  // U+2028 or U+2029), so that it can be copied as it stands.
  bool plain(Node string) const { return (index_[string].aux & kNotPlain) == 0; }
  // A string's content with escapes decoded.
  std::string string(Node string) const;
  // The content of a plain string, without its quotes.
  std::string_view plainContent(Node string) const {
    const Entry& entry = index_[string];
    return std::string_view(text_).substr(entry.offset + 1, (entry.aux & ~kNotPlain) - 2);
  }
  // The node after this value and everything inside it.
  Node next(Node node) const { return opens(node) ? index_[node].aux + 1 : node + 1; }
  // The first element of an array, or the first member name of an object; the container's
  // end when it is empty. Elements follow one another by next(); a member's value is the node
  // after its name. Any value may be asked: a string, number or literal holds nothing, so
  // its first() is its end(), as for an empty container. A body may well be a lone scalar.
  Node first(Node value) const { return value + 1; }
  // The end of a container: the position after its last element or member.
  Node end(Node value) const { return opens(value) ? index_[value].aux : value + 1; }
  // The members of an object as the tree holds them: sorted by name, the last of duplicate
  // names winning. Names that needed decoding are kept in `names`. None for other values.
  void members(Node object, std::vector<Member>& out, std::deque<std::string>& names) const;
  // The value that a member name stands for: the last member of that name, or nullopt (also
  // for a value that is no object).
  std::optional<Node> member(Node object, std::string_view name) const;
  // The element at an index, or nullopt (also for a value that is no array).
  std::optional<Node> element(Node array, size_t index) const;
  // The value as a tree, as parseJSON would give it.
  Json tree(Node node) const;

  // Where the reading of a large text was shared out: an element of an array past the
  // middle of the text (never the array's first), and how many containers are open around
  // it, the array included. Absent for texts read by one thread.
  struct Middle {
    Node array;
    Node element;
    size_t frames;
  };
  const std::optional<Middle>& middle() const { return middle_; }

 private:
  // One index entry: where a value (or an object member's name, or a container's closing
  // bracket) begins in the text, with kOpens set for an opening bracket (so that stepping
  // over a container needs no look at the text), and `aux`: for an opening bracket the
  // position of its closing entry, for a closing bracket its opening entry, for anything else
  // its length in bytes, with kNotPlain set for strings that are not plain.
  struct Entry {
    uint32_t offset;
    uint32_t aux;
  };
  static constexpr uint32_t kOpens = uint32_t{1} << 31;
  static constexpr uint32_t kNotPlain = uint32_t{1} << 31;
  enum class Outcome { kValid, kInvalid, kInvalidUTF8 };

  class Indexer;
  struct Stretch;

  JsonText() = default;
  Outcome Index();
  bool opens(Node node) const { return (index_[node].offset & kOpens) != 0; }
  std::string_view nameOf(Node name, std::deque<std::string>& names) const;

  std::string text_;
  std::vector<Entry> index_;
  std::optional<Middle> middle_;
};

}  // namespace corvane::httprunner
