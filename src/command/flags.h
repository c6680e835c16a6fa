// FlagSet: the conventional command-line flag parser. A flag is written with one or two
// dashes, as "--name value" or "--name=value"; a boolean flag is set by "--name" alone or
// "--name=true|false"; parsing stops at the first argument that is not a flag, or after
// "--". Durations are decimal numbers with units, combined as in "1h30m".
//
// On a parse failure the set writes its message and the list of its flags with their help
// texts to its error stream; "-h" and "--help" print the list and fail with kHelpRequested.
//
// Thread-safety: a FlagSet is used by one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"

namespace corvane::command {

inline constexpr std::string_view kHelpRequested = "flag: help requested";

// Parses a duration such as "300ms", "-1.5h" or "2h45m".
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);
// Writes a duration the way ParseDuration reads it ("1h30m0s", "1.5s", "0s").
std::string FormatDuration(std::chrono::nanoseconds d);

class FlagSet {
 public:
  FlagSet(std::string name, std::ostream& errors);
  ~FlagSet();

  // Each definition returns where the parsed value lives; the pointer stays valid for the
  // life of the set.
  std::string* String(const std::string& name, std::string defaultValue, std::string usage);
  bool* Bool(const std::string& name, bool defaultValue, std::string usage);
  int64_t* Int(const std::string& name, int64_t defaultValue, std::string usage);
  std::chrono::nanoseconds* Duration(const std::string& name, std::chrono::nanoseconds defaultValue, std::string usage);
  // A text flag that may be given several times; each use appends its value.
  std::vector<std::string>* StringList(const std::string& name, std::string usage);

  Status Parse(const std::vector<std::string>& arguments);
  // The arguments left after the flags.
  const std::vector<std::string>& Args() const { return rest_; }
  // The list of flags with their types, help texts and defaults, sorted by name.
  void PrintDefaults(std::ostream& out) const;

 private:
  struct Flag;
  Flag& Define(const std::string& name, std::string usage);
  Result<bool> ParseOne(std::vector<std::string>& args);
  Status Fail(Error error);

  std::string name_;
  std::ostream& errors_;
  std::map<std::string, std::unique_ptr<Flag>> flags_;
  std::vector<std::string> rest_;
};

}  // namespace corvane::command
