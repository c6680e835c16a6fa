/*
 * Wraps RE2 in a movable owner. Build compiles quietly in both paths: the pattern constructor
 * aborts with RE2's error text for a pattern that fails to compile, and Compile returns that text
 * as an Error. Matches searches unanchored.
 */
#include "base/regex.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

namespace corvane {
namespace {

std::unique_ptr<re2::RE2> Build(std::string_view pattern) {
  // RE2::Quiet stops RE2 from logging the failure itself, and the text is read back through
  // error().
  RE2::Options options(RE2::Quiet);
  return std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
}

}  // namespace

Regex::Regex(std::string_view pattern) : re_(Build(pattern)) {
  if (!re_->ok()) {
    // Fixed patterns are part of the program; one that does not compile is a build defect.
    std::fprintf(stderr, "corvane: invalid built-in regular expression \"%.*s\": %s\n",
                 static_cast<int>(pattern.size()), pattern.data(), re_->error().c_str());
    std::abort();
  }
}

// These are defined here, where RE2 is a complete type, because unique_ptr's deleter needs the
// complete type.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

Result<Regex> Regex::Compile(std::string_view pattern) {
  Regex regex;
  // The private default constructor skips the aborting check, so a bad pattern becomes an Error.
  regex.re_ = Build(pattern);
  if (!regex.re_->ok()) return Error(regex.re_->error());
  return regex;
}

bool Regex::Matches(std::string_view text) const {
  // PartialMatch accepts a match anywhere in the text, and the StringPiece keeps the size, so
  // bytes after a NUL are searched too.
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

}  // namespace corvane
