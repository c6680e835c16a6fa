// Regular expressions on RE2: linear-time matching, compiled once, quiet on bad patterns.
// The patterns are unanchored like everyday regular expressions; write ^ and $ to anchor.
//
// Thread-safety: a compiled Regex may be shared by any number of threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace re2 {
class RE2;
}

namespace corvane {

class Regex {
 public:
  // A pattern that does not compile is a programming error for fixed patterns; use
  // Compile for patterns from outside.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  static Result<Regex> Compile(std::string_view pattern);

  // True when the pattern matches somewhere in the text.
  bool Matches(std::string_view text) const;
  const re2::RE2& re2() const { return *re_; }

 private:
  Regex() = default;
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace corvane
