// YAML text -> JSON object. The document is built as the parser's events arrive; nothing is
// held beside the tree but the open collections and copies of anchored nodes.

#include "workspace/yaml_reader.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "workspace/yaml_scalars.h"
#include "workspace/yaml_writer.h"

namespace corvane::workspace {
namespace {

// Collections nested deeper than this are refused. Whatever the writer may write must read
// back, so the reader allows more.
constexpr size_t kMaxReadDepth = 500;
static_assert(kMaxYamlDepth < kMaxReadDepth, "every written document must read back");

// Aliases let a small file describe a huge tree ("billion laughs"). Every node and every
// scalar byte the reader produces is charged against a budget proportional to the input: a
// file without aliases costs at most about 9 units per input byte, so only alias expansions
// far beyond the file's own size are refused.
constexpr size_t kNodeCost = 16;
constexpr size_t kBudgetPerInputByte = 16;
constexpr size_t kBudgetFloor = 1024 * 1024;

constexpr char kTagNull[] = "tag:yaml.org,2002:null";
constexpr char kTagBool[] = "tag:yaml.org,2002:bool";
constexpr char kTagInt[] = "tag:yaml.org,2002:int";
constexpr char kTagFloat[] = "tag:yaml.org,2002:float";

std::string errorAt(const yaml_mark_t& mark, const std::string& what) {
  return "yaml: line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) + ": " + what;
}

// How the scalar of a parser event asks to be typed.
ScalarTyping typingOf(const yaml_event_t& event) {
  const auto& scalar = event.data.scalar;
  if (scalar.tag == nullptr) {
    return scalar.style == YAML_PLAIN_SCALAR_STYLE ? ScalarTyping::kCoreSchema : ScalarTyping::kString;
  }
  const auto* tag = reinterpret_cast<const char*>(scalar.tag);
  if (std::strcmp(tag, kTagNull) == 0) return ScalarTyping::kNull;
  if (std::strcmp(tag, kTagBool) == 0) return ScalarTyping::kBool;
  if (std::strcmp(tag, kTagInt) == 0) return ScalarTyping::kInt;
  if (std::strcmp(tag, kTagFloat) == 0) return ScalarTyping::kFloat;
  return ScalarTyping::kString;
}

// One scalar as the parser delivered it.
struct Scalar {
  std::string_view text;
  ScalarTyping typing;
  yaml_mark_t mark;
};

// The JSON value of a scalar, typed as its tag or style asks.
Result<Json> scalarValue(const Scalar& scalar) {
  Result<Json> value = TypedScalar(scalar.text, scalar.typing);
  if (!value.ok()) return Error(errorAt(scalar.mark, value.error().message()));
  return value;
}

// What a scalar costs against the alias budget: its bytes, nothing for a plain null.
size_t scalarCost(const Scalar& scalar) {
  if (scalar.typing == ScalarTyping::kCoreSchema && IsNullText(scalar.text)) return 0;
  return scalar.text.size();
}

Error keyNotString(const yaml_mark_t& mark, const std::string& found) {
  return Error(errorAt(mark, "mapping keys must be strings; found " + found));
}

// A mapping key as a string; keys of any other type cannot become JSON object keys.
Result<std::string> mapKey(const Scalar& key) {
  Result<Json> value = scalarValue(key);
  if (!value.ok()) return value.error();
  if (value->is_string()) return std::move(value->get_ref<std::string&>());
  if (value->is_boolean()) return keyNotString(key.mark, "the boolean " + std::string(key.text));
  if (value->is_number()) return keyNotString(key.mark, "the number " + ShownScalar(key.text));
  return keyNotString(key.mark, "null");
}

enum class NodeKind { kScalar, kSequence, kMapping };

const char* foundName(NodeKind kind) { return kind == NodeKind::kSequence ? "a sequence" : "a mapping"; }

// A node named by an anchor. Its value is kept once the node is complete, so that aliases
// can copy it; a scalar also keeps its text, which a key needs.
struct Anchored {
  uint64_t definition = 0;  // which definition of the name this is; a name may be reused
  NodeKind kind = NodeKind::kScalar;
  bool complete = false;
  Json value;
  size_t cost = 0;
  std::string text;
  ScalarTyping typing = ScalarTyping::kString;
};

// One open sequence or mapping.
struct Frame {
  NodeKind kind = NodeKind::kMapping;
  Json value;               // the array or object being filled
  yaml_mark_t mark{};       // where the collection starts
  size_t spentBefore = 0;   // the budget spent when it opened: what it costs is the rest
  std::string anchor;       // its anchor, if any
  uint64_t definition = 0;  // the anchor's definition number
  Json* slot = nullptr;     // mappings: the member whose key was read last, awaiting its value
};

struct ParserHandle {
  yaml_parser_t parser;
  bool ready;
  ParserHandle() : ready(yaml_parser_initialize(&parser) != 0) {}
  ~ParserHandle() { yaml_parser_delete(&parser); }
  ParserHandle(const ParserHandle&) = delete;
  ParserHandle& operator=(const ParserHandle&) = delete;
};

struct EventHandle {
  yaml_event_t event{};
  ~EventHandle() { yaml_event_delete(&event); }
};

// The line and column of a byte offset, counted the way the parser counts them: lines
// broken by "\n", "\r\n" or "\r", columns in characters.
yaml_mark_t markOfOffset(std::string_view text, size_t offset) {
  yaml_mark_t mark{};
  offset = std::min(offset, text.size());
  for (size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++mark.line;
      mark.column = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++mark.column;
    }
  }
  return mark;
}

// Reads the first document of a YAML text into a JSON object.
//
// A failure of the text itself (its syntax, an undefined alias, nesting too deep) ends the
// reading at once. A failure of what the text means (a key that is not a string, a number
// that cannot be kept, too much aliasing, ...) is kept while the rest of the document is
// still parsed, so that a syntax error anywhere in it is the one reported.
class DocumentReader {
 public:
  DocumentReader(std::string_view text, size_t inputBytes)
      : text_(text), budget_(std::max(kBudgetFloor, inputBytes * kBudgetPerInputByte)) {}

  Result<Json> read() {
    if (!parser_.ready) return Error(std::string("yaml: out of memory"));
    // An empty view may carry no pointer at all, which the parser does not accept.
    const char* data = text_.empty() ? "" : text_.data();
    yaml_parser_set_input_string(&parser_.parser, reinterpret_cast<const unsigned char*>(data), text_.size());
    while (true) {
      EventHandle handle;
      if (!yaml_parser_parse(&parser_.parser, &handle.event)) return parserError();
      const yaml_event_t& event = handle.event;
      Status step = Ok();
      switch (event.type) {
        case YAML_SCALAR_EVENT:
          onScalar(event);
          break;
        case YAML_ALIAS_EVENT:
          step = onAlias(event);
          break;
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT:
          step = onOpen(event);
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          onClose();
          break;
        case YAML_DOCUMENT_END_EVENT:  // only the first document counts
        case YAML_STREAM_END_EVENT:    // an empty text is an empty document
          if (failure_) return std::move(*failure_);
          return std::move(root_);
        default:
          break;
      }
      if (!step.ok()) return step.error();
    }
  }

 private:
  bool building() const { return !failure_.has_value(); }

  void fail(Error error) {
    if (!failure_) failure_ = std::move(error);
  }

  bool charge(size_t cost) {
    spent_ += cost;
    return spent_ <= budget_;
  }

  Error tooMuchAliasing(const yaml_mark_t& at) const {
    return Error(errorAt(at, "document contains excessive aliasing"));
  }

  bool awaitingKey() const {
    return !stack_.empty() && stack_.back().kind == NodeKind::kMapping && stack_.back().slot == nullptr;
  }

  // Registers an anchor where its node starts, as later definitions of a name replace
  // earlier ones from that point on.
  Anchored* define(const unsigned char* name, NodeKind kind) {
    if (name == nullptr) return nullptr;
    Anchored& anchored = anchors_[reinterpret_cast<const char*>(name)];
    anchored = Anchored{};
    anchored.definition = ++definitions_;
    anchored.kind = kind;
    return &anchored;
  }

  // Places a finished value: as the root, the next element or the awaited member value.
  void place(Json value, const yaml_mark_t& mark) {
    if (stack_.empty()) {
      if (value.is_object()) {
        root_ = std::move(value);
      } else if (!value.is_null()) {
        // A document holding only null counts as an empty mapping; anything else is refused.
        fail(Error(errorAt(mark, "the top level of the document must be a mapping")));
      }
      return;
    }
    Frame& parent = stack_.back();
    if (parent.kind == NodeKind::kSequence) {
      parent.value.get_ref<Json::array_t&>().push_back(std::move(value));
    } else {
      *parent.slot = std::move(value);
      parent.slot = nullptr;
    }
  }

  // Takes a key for the innermost mapping.
  void acceptKey(Result<std::string> key, const yaml_mark_t& mark) {
    if (!key.ok()) return fail(key.error());
    Frame& mapping = stack_.back();
    if (!charge(kNodeCost + key->size())) return fail(tooMuchAliasing(mapping.mark));
    auto& members = mapping.value.get_ref<Json::object_t&>();
    // Map entries never move, so the pointer to the value stays valid.
    auto [member, inserted] = members.emplace(std::move(*key), nullptr);
    if (!inserted) {
      return fail(Error(errorAt(mark, "duplicate mapping key \"" + ShownScalar(member->first) + "\"")));
    }
    mapping.slot = &member->second;
  }

  void onScalar(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    const Scalar scalar{std::string_view(reinterpret_cast<const char*>(data.value), data.length), typingOf(event),
                        event.start_mark};
    Anchored* anchored = define(data.anchor, NodeKind::kScalar);
    if (!building()) return;
    if (anchored != nullptr) {
      anchored->text = std::string(scalar.text);
      anchored->typing = scalar.typing;
      anchored->cost = scalarCost(scalar);
    }
    if (awaitingKey()) {
      Result<std::string> key = mapKey(scalar);
      if (anchored != nullptr && key.ok()) {
        anchored->value = *key;
        anchored->complete = true;
      }
      return acceptKey(std::move(key), scalar.mark);
    }
    if (!charge(scalarCost(scalar))) return fail(tooMuchAliasing(scalar.mark));
    Result<Json> value = scalarValue(scalar);
    if (!value.ok()) return fail(value.error());
    if (anchored != nullptr) {
      anchored->value = *value;
      anchored->complete = true;
    }
    place(std::move(*value), scalar.mark);
  }

  Status onAlias(const yaml_event_t& event) {
    const auto* name = reinterpret_cast<const char*>(event.data.alias.anchor);
    const yaml_mark_t& mark = event.start_mark;
    const auto found = anchors_.find(name);
    if (found == anchors_.end()) {
      return Error(errorAt(mark, "the referenced anchor is not defined"));
    }
    if (!building()) return Ok();
    const Anchored& anchored = found->second;
    if (awaitingKey()) {
      if (anchored.kind != NodeKind::kScalar) {
        fail(keyNotString(mark, foundName(anchored.kind)));
        return Ok();
      }
      acceptKey(mapKey(Scalar{anchored.text, anchored.typing, mark}), mark);
      return Ok();
    }
    // An alias inside the node it names would repeat that node without end.
    if (!anchored.complete || !charge(anchored.cost)) {
      fail(tooMuchAliasing(mark));
      return Ok();
    }
    place(anchored.value, mark);
    return Ok();
  }

  Status onOpen(const yaml_event_t& event) {
    const bool sequence = event.type == YAML_SEQUENCE_START_EVENT;
    const NodeKind kind = sequence ? NodeKind::kSequence : NodeKind::kMapping;
    const yaml_mark_t& mark = event.start_mark;
    if (stack_.size() >= kMaxReadDepth) {
      return Error(errorAt(mark, "the document is nested too deeply"));
    }
    if (building() && awaitingKey()) fail(keyNotString(mark, foundName(kind)));
    if (building() && stack_.empty() && sequence) {
      fail(Error(errorAt(mark, "the top level of the document must be a mapping")));
    }
    const unsigned char* anchor = sequence ? event.data.sequence_start.anchor : event.data.mapping_start.anchor;
    Anchored* anchored = define(anchor, kind);
    Frame frame;
    frame.kind = kind;
    if (building()) frame.value = sequence ? Json::array() : Json::object();
    frame.mark = mark;
    frame.spentBefore = spent_;
    if (anchored != nullptr) {
      frame.anchor = reinterpret_cast<const char*>(anchor);
      frame.definition = anchored->definition;
    }
    stack_.push_back(std::move(frame));
    return Ok();
  }

  void onClose() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!building()) return;
    if (frame.kind == NodeKind::kSequence) {
      if (!charge(kNodeCost * frame.value.size())) return fail(tooMuchAliasing(frame.mark));
      frame.value.get_ref<Json::array_t&>().shrink_to_fit();  // the tree keeps no spare room
    }
    if (!frame.anchor.empty()) {
      Anchored& anchored = anchors_[frame.anchor];
      if (anchored.definition == frame.definition) {  // not redefined inside the node
        anchored.value = frame.value;
        anchored.cost = spent_ - frame.spentBefore;
        anchored.complete = true;
      }
    }
    place(std::move(frame.value), frame.mark);
  }

  Error parserError() const {
    const yaml_parser_t& parser = parser_.parser;
    const std::string problem = parser.problem != nullptr ? parser.problem : "cannot read the text";
    switch (parser.error) {
      case YAML_READER_ERROR: {
        // The value is a byte for the encoding problems ("octet") and a character otherwise.
        std::string what = problem;
        if (parser.problem_value != -1) {
          char value[32];
          const bool octet = problem.find("octet") != std::string::npos;
          std::snprintf(value, sizeof value, octet ? " (0x%02X)" : " (U+%04X)",
                        static_cast<unsigned>(parser.problem_value));
          what += value;
        }
        return Error(errorAt(markOfOffset(text_, parser.problem_offset), what));
      }
      case YAML_SCANNER_ERROR:
      case YAML_PARSER_ERROR: {
        std::string what = problem;
        if (parser.context != nullptr) {
          what += std::string(" (") + parser.context + " at line " + std::to_string(parser.context_mark.line + 1) +
                  ", column " + std::to_string(parser.context_mark.column + 1) + ")";
        }
        return Error(errorAt(parser.problem_mark, what));
      }
      default:
        return Error("yaml: " + problem);
    }
  }

  std::string_view text_;
  ParserHandle parser_;
  const size_t budget_;
  size_t spent_ = 0;
  Json root_ = Json::object();
  std::vector<Frame> stack_;
  std::map<std::string, Anchored, std::less<>> anchors_;
  uint64_t definitions_ = 0;
  std::optional<Error> failure_;
};

// A UTF-16 text announces itself with a byte-order mark, which the parser decodes.
bool startsAsUTF16(std::string_view text) {
  return text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
}

}  // namespace

bool ReadsWithoutLoss(std::string_view yaml) { return startsAsUTF16(yaml) || ValidUTF8(yaml); }

Result<Json> Normalize(std::string_view yaml) {
  // The parser refuses invalid UTF-8 outright; each invalid run becomes U+FFFD instead, the
  // way the JSON encoding writes such strings. Workspace files are checked with
  // ReadsWithoutLoss first, so that a user's bytes are never replaced unnoticed.
  std::string repaired;
  std::string_view text = yaml;
  if (!ReadsWithoutLoss(yaml)) {
    repaired = RepairUTF8(yaml);
    text = repaired;
  }
  try {
    return DocumentReader(text, yaml.size()).read();
  } catch (const std::exception& e) {  // memory exhaustion while building the tree
    return Error(std::string("yaml: ") + e.what());
  }
}

}  // namespace corvane::workspace
