#include "vault/index_file.h"

#include <exception>

#include "base/fs.h"
#include "base/utf8.h"

namespace corvane::vault {

namespace {

// The index is a few lines per secret; anything near this size is not ours.
constexpr uint64_t kMaxIndexBytes = 64ull << 20;

// Collects entries while the parser walks the text and stops at the first thing that is not
// a well-formed entry, keeping what came before it. Depth 1 is inside the array, depth 2
// inside one entry; members the index does not know are skipped whatever they hold.
class IndexReader {
 public:
  std::vector<Entry> entries;

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(Json::number_integer_t) { return scalar(); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
  bool number_float(Json::number_float_t, const std::string&) { return scalar(); }
  bool binary(Json::binary_t&) { return false; }

  bool string(std::string& value) {
    if (depth_ < 2) return false;
    if (depth_ == 2 && field_ != nullptr) *field_ = std::move(value);
    return true;
  }

  bool key(std::string& name) {
    if (depth_ == 2) {
      field_ = name == "workspace" ? &current_.workspace
               : name == "scope"   ? &current_.scope
               : name == "key"     ? &current_.key
                                   : nullptr;
    }
    return true;
  }

  bool start_object(std::size_t) {
    if (depth_ == 0 || knownFieldHere()) return false;
    if (depth_ == 1) current_ = Entry{};
    ++depth_;
    return true;
  }

  bool end_object() {
    --depth_;
    if (depth_ != 1) return true;
    // Set never records an entry without a workspace or a key.
    if (current_.workspace.empty() || current_.key.empty()) return false;
    entries.push_back(std::move(current_));
    return true;
  }

  bool start_array(std::size_t) {
    if (depth_ == 1 || knownFieldHere()) return false;
    ++depth_;
    return true;
  }

  bool end_array() {
    --depth_;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // A value that is not a string: fine inside unknown members, damage anywhere else.
  bool scalar() { return depth_ > 2 || (depth_ == 2 && field_ == nullptr); }
  bool knownFieldHere() const { return depth_ == 2 && field_ != nullptr; }

  std::size_t depth_ = 0;
  Entry current_;
  std::string* field_ = nullptr;
};

std::string IndexText(const std::vector<Entry>& entries) {
  if (entries.empty()) return "[]";
  std::string text = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    text += "  {\n    \"workspace\": " + EncodeJson(Json(e.workspace));
    text += ",\n    \"scope\": " + EncodeJson(Json(e.scope));
    text += ",\n    \"key\": " + EncodeJson(Json(e.key));
    text += i + 1 < entries.size() ? "\n  },\n" : "\n  }\n";
  }
  text += "]";
  return text;
}

}  // namespace

Json ToJson(const Entry& entry) {
  return Json{{"workspace", entry.workspace}, {"scope", entry.scope}, {"key", entry.key}};
}

std::vector<Entry> ReadIndex(const std::string& path) {
  auto bytes = fs::ReadLimited(path, kMaxIndexBytes);
  if (!bytes.ok()) return {};
  std::string text = ValidUTF8(*bytes) ? std::move(*bytes) : RepairUTF8(*bytes);
  IndexReader reader;
  try {
    (void)Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true);
  } catch (const std::exception&) {
    // Only allocation can fail here; the entries read so far stand.
  }
  return std::move(reader.entries);
}

Status WriteIndex(const std::string& path, const std::vector<Entry>& entries) {
  const std::string dir = fs::Dir(path);
  if (Status made = fs::MakeDirs(dir, 0700); !made.ok()) return made;
  const std::string temp = path + ".tmp";
  // A leftover from an interrupted write is ours to replace; the create below is exclusive
  // and does not follow links, so nothing else can be written through this name.
  (void)fs::Remove(temp);
  if (Status written = fs::WriteNewFile(temp, IndexText(entries), 0600); !written.ok()) return written;
  if (Status renamed = fs::Rename(temp, path); !renamed.ok()) {
    (void)fs::Remove(temp);
    return renamed;
  }
  (void)fs::SyncDir(dir);
  return Ok();
}

}  // namespace corvane::vault
