// HeaderList: the header lines of one HTTP message in the order they were written or
// received, duplicates kept. Lookups ignore the case of the name, as HTTP field names do;
// the names themselves are kept as written.
//
// Thread-safety: a value type; distinct objects may be used from different threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::net {

struct HeaderField {
  std::string name;
  std::string value;

  bool operator==(const HeaderField&) const = default;
};

class HeaderList {
 public:
  using const_iterator = std::vector<HeaderField>::const_iterator;

  HeaderList() = default;
  HeaderList(std::initializer_list<HeaderField> fields) : fields_(fields) {}

  // Appends a line, keeping earlier lines of the same name.
  void Add(std::string name, std::string value);
  // Replaces every line of the name with one line (appended when there was none).
  void Set(std::string_view name, std::string value);
  // Removes every line of the name; returns how many were removed.
  size_t Remove(std::string_view name);

  bool Has(std::string_view name) const;
  // The first value of the name, empty when there is none.
  std::string Get(std::string_view name) const;
  // Every value of the name in order.
  std::vector<std::string> Values(std::string_view name) const;

  const std::vector<HeaderField>& fields() const { return fields_; }
  const_iterator begin() const { return fields_.begin(); }
  const_iterator end() const { return fields_.end(); }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  void clear() { fields_.clear(); }

  bool operator==(const HeaderList&) const = default;

 private:
  std::vector<HeaderField> fields_;
};

// Compares two header names without regard to ASCII case.
bool HeaderNameEquals(std::string_view a, std::string_view b);

}  // namespace corvane::net
