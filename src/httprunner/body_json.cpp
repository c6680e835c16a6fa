#include "httprunner/body_json.h"

#include <exception>
#include <vector>

namespace corvane::httprunner {

namespace {

// "NUM": marks a binary node as a number kept as written.
constexpr Json::binary_t::subtype_type kWrittenNumberSubtype = 0x4E554D;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Hands out the literal text of the numbers of a JSON text in document order. The parser
// reports numbers in that same order, so the k-th report belongs to the k-th number token;
// strings are skipped, since digits inside them are no numbers. The cursor only moves
// forward, so all literals together cost one pass over the text.
class NumberLiterals {
 public:
  explicit NumberLiterals(std::string_view text) : text_(text) {}

  std::optional<std::string_view> Next() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
          if (text_[pos_] == '\\') ++pos_;
        }
        ++pos_;
      } else if (c == '-' || IsDigit(c)) {
        const size_t begin = pos_;
        while (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == '.' || text_[pos_] == 'e' ||
                                       text_[pos_] == 'E' || text_[pos_] == '+' || text_[pos_] == '-')) {
          ++pos_;
        }
        return text_.substr(begin, pos_ - begin);
      } else {
        ++pos_;
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Builds the tree from the parser's events with an explicit stack, so nesting costs heap.
class BodyTreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit BodyTreeBuilder(std::string_view text) : literals_(text) {}

  bool null() { return Add(Json(nullptr)); }
  bool boolean(bool value) { return Add(Json(value)); }
  bool number_integer(number_integer_t) { return AddNumber(); }
  bool number_unsigned(number_unsigned_t) { return AddNumber(); }
  bool number_float(number_float_t, const string_t&) { return AddNumber(); }
  bool string(string_t& value) { return Add(Json(std::move(value))); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(string_t& value) {
    pendingKey_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json& root() { return root_; }

 private:
  bool AddNumber() {
    const std::optional<std::string_view> literal = literals_.Next();
    if (!literal) return false;  // cannot happen for text the parser accepted
    return Add(WrittenNumber(*literal));
  }
  Json* Place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json* container = open_.back();
    if (container->is_array()) {
      auto& array = container->get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    Json& slot = container->get_ref<Json::object_t&>()[pendingKey_];  // the last duplicate wins
    slot = std::move(value);
    return &slot;
  }
  bool Add(Json&& value) {
    Place(std::move(value));
    return true;
  }
  bool Open(Json&& container) {
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  NumberLiterals literals_;
  Json root_;
  std::vector<Json*> open_;
  std::string pendingKey_;
};

void PutScalar(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::string:
      out += EncodeJson(value);
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
    case Json::value_t::binary:
      if (std::string number = NumberText(value); !number.empty()) {
        out += number;
        return;
      }
      out += "null";
      return;
    default:
      out += "null";
      return;
  }
}

// Writes the tree without recursion; indent 0 gives the compact form.
std::string Encode(const Json& root, size_t indent) {
  struct Frame {
    const Json* node;
    size_t index = 0;
    Json::object_t::const_iterator member;
  };
  std::string out;
  std::vector<Frame> stack;
  const auto newline = [&](size_t depth) {
    if (indent == 0) return;
    out += '\n';
    out.append(depth * indent, ' ');
  };
  const auto open = [&](const Json& value) {
    if (value.is_object() && !value.empty()) {
      out += '{';
      stack.push_back({&value, 0, value.get_ref<const Json::object_t&>().begin()});
    } else if (value.is_array() && !value.empty()) {
      out += '[';
      stack.push_back({&value, 0, {}});
    } else if (value.is_object()) {
      out += "{}";
    } else if (value.is_array()) {
      out += "[]";
    } else {
      PutScalar(value, out);
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.node->is_array()) {
      const auto& array = frame.node->get_ref<const Json::array_t&>();
      if (frame.index == array.size()) {
        stack.pop_back();
        newline(stack.size());
        out += ']';
        continue;
      }
      if (frame.index > 0) out += ',';
      newline(stack.size());
      open(array[frame.index++]);  // may move the stack; frame is not used afterwards
    } else {
      const auto& object = frame.node->get_ref<const Json::object_t&>();
      if (frame.member == object.end()) {
        stack.pop_back();
        newline(stack.size());
        out += '}';
        continue;
      }
      if (frame.member != object.begin()) out += ',';
      newline(stack.size());
      const auto& [name, child] = *frame.member;
      ++frame.member;
      out += EncodeJson(Json(name));
      out += indent == 0 ? ":" : ": ";
      open(child);
    }
  }
  return out;
}

}  // namespace

std::optional<Json> parseJSON(std::string_view text) {
  // The parser would step over a byte-order mark, which is no JSON white space.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  BodyTreeBuilder builder(text);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(builder.root());
}

Json WrittenNumber(std::string_view literal) {
  return Json::binary(Json::binary_t::container_type(literal.begin(), literal.end()), kWrittenNumberSubtype);
}

bool IsWrittenNumber(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kWrittenNumberSubtype;
}

std::string NumberText(const Json& value) {
  if (IsWrittenNumber(value)) {
    const auto& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
  }
  if (value.is_number_integer() && !value.is_number_unsigned()) return std::to_string(value.get<int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_float()) return FormatJsonNumber(value.get<double>());
  return std::string();
}

std::string EncodeBodyJson(const Json& value) {
  try {
    return Encode(value, 0);
  } catch (const std::exception&) {
    return "null";  // only allocation can fail here
  }
}

std::string EncodeBodyJsonIndented(const Json& value) {
  try {
    return Encode(value, 2);
  } catch (const std::exception&) {
    return "null";
  }
}

}  // namespace corvane::httprunner
