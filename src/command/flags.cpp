/*
 * A typed command-line flag parser. Each definer stores a flag and returns a pointer into its
 * value, and Parse later overwrites that value in place. Parse consumes flags from the front of
 * the arguments until a non-flag word or "--" and keeps the remaining words. On any error it
 * writes the message and a usage listing to the error stream. Durations get their own parser and
 * formatter, and the formatter also renders duration defaults in that listing.
 */
#include "command/flags.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <variant>

namespace corvane::command {

namespace {

using std::chrono::nanoseconds;

// Wraps text in double quotes, escaping only quotes and backslashes; every other byte passes
// through as is.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Accepts exactly these twelve spellings; anything else, the empty string included, is a parse
// error.
Result<bool> ParseBoolText(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return Error("parse error");
}

// Accepts an optional sign and a 0x, 0o or 0b prefix, or a bare leading 0 meaning octal. For
// example, "-0x10" gives -16 and "010" gives 8.
Result<int64_t> ParseIntText(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A prefix needs something after it: "0x" alone falls to the octal branch and then fails on the
  // x.
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    base = 16, s.remove_prefix(2);
  else if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O'))
    base = 8, s.remove_prefix(2);
  else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B'))
    base = 2, s.remove_prefix(2);
  else if (s.size() > 1 && s[0] == '0')
    base = 8, s.remove_prefix(1);
  // Digits go into an unsigned magnitude so that 2^63, the magnitude of the most negative value,
  // fits before the sign is applied.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // Empty digits (a lone sign too) or trailing characters such as "12a" are parse errors, distinct
  // from the range error below.
  if (s.empty() || end != s.data() + s.size() || ec == std::errc::invalid_argument) return Error("parse error");
  // "-9223372036854775808" passes at 2^63, while "9223372036854775808" exceeds 2^63-1 and is out
  // of range.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (ec == std::errc::result_out_of_range || magnitude > limit) return Error("value out of range");
  // 0 - magnitude wraps in unsigned arithmetic, and the cast then yields the negative value.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace

// Parses number-unit pairs such as "1h30m" or "1.5ms", summing them in long double before rounding
// to whole nanoseconds. For example, "1.5ms" gives 1.5 × 1e6 = 1500000 ns.
Result<nanoseconds> ParseDuration(std::string_view text) {
  const std::string original(text);
  auto invalid = [&] { return Error("time: invalid duration " + Quote(original)); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare 0, signed or not, is the only number accepted without a unit.
  if (s == "0") return nanoseconds(0);
  if (s.empty()) return invalid();
  // Unit lookup needs an exact match, so "S" or "sec" is reported as an unknown unit.
  static const std::pair<std::string_view, double> kUnits[] = {{"ns", 1.0},        {"us", 1e3},  {"\xC2\xB5s", 1e3},
                                                               {"\xCE\xBCs", 1e3}, {"ms", 1e6},  {"s", 1e9},
                                                               {"m", 60e9},        {"h", 3600e9}};
  long double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    size_t whole = i;
    size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++fraction;
    }
    // A number needs digits on at least one side of the point: ".5" and "5." are accepted, a lone
    // "." is not.
    if (whole == 0 && fraction == 0) return invalid();
    long double value = std::stold(std::string(s.substr(0, i)) + (whole == 0 ? "0" : ""));
    s.remove_prefix(i);
    // The unit runs up to the next digit or point, so "1h30m" splits into h and then the pair 30m.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    if (u == 0) return Error("time: missing unit in duration " + Quote(original));
    std::string_view unit = s.substr(0, u);
    double scale = 0;
    for (const auto& [name, factor] : kUnits) {
      if (name == unit) scale = factor;
    }
    if (scale == 0) {
      return Error("time: unknown unit " + Quote(unit) + " in duration " + Quote(original));
    }
    total += value * scale;
    // The limit is checked after each pair, so a sum past the int64 range fails as invalid instead
    // of wrapping.
    if (total > static_cast<long double>(std::numeric_limits<int64_t>::max())) return invalid();
    s.remove_prefix(u);
  }
  auto ns = static_cast<int64_t>(std::llround(total));
  // The sign applies to the whole sum: "-1h30m" is minus 90 minutes.
  return nanoseconds(negative ? -ns : ns);
}

// Below a microsecond it writes ns, below a millisecond microseconds, below a second ms, and
// otherwise h, m and s, dropping the trailing zeros of fractions. For example, 1500000 ns gives
// "1.5ms".
std::string FormatDuration(nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // The magnitude is taken in unsigned arithmetic so the most negative count does not overflow on
  // negation.
  uint64_t u = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  auto fixed = [](uint64_t value, uint64_t unit, int digits) {
    std::string out = std::to_string(value / unit);
    uint64_t rest = value % unit;
    if (rest != 0) {
      std::string frac = std::to_string(rest);
      // Left-pads the remainder to the unit's digit count, so 1005000 ns reads "1.005ms" rather
      // than "1.5ms".
      frac.insert(0, static_cast<size_t>(digits) - frac.size(), '0');
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
      out += "." + frac;
    }
    return out;
  };
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + fixed(u, 1000, 3) + "\xC2\xB5s";
  if (u < 1000000000) return sign + fixed(u, 1000000, 6) + "ms";
  uint64_t hours = u / 3600000000000ULL;
  uint64_t minutes = (u / 60000000000ULL) % 60;
  std::string out = sign;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Minutes are written whenever hours are, so exactly one hour gives "1h0m0s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  return out + fixed(u % 60000000000ULL, 1000000000, 9) + "s";
}

// One defined flag. The variant's index fixes its type (string, bool, int, duration or string
// list), and both TypeName and Set switch on that index.
struct FlagSet::Flag {
  std::string name;
  std::string usage;
  std::variant<std::string, bool, int64_t, nanoseconds, std::vector<std::string>> value;
  std::string defaultText;

  bool IsBool() const { return std::holds_alternative<bool>(value); }
  // A bool flag gets no type word in the usage listing.
  std::string TypeName() const {
    switch (value.index()) {
      case 0:
        return "string";
      case 2:
        return "int";
      case 3:
        return "duration";
      case 4:
        return "value";
      default:
        return "";
    }
  }
  // Parses text into the flag's current type. A list appends rather than replaces, so repeated use
  // collects every value in order.
  Status Set(const std::string& text) {
    switch (value.index()) {
      case 0:
        value = text;
        return Ok();
      case 1: {
        auto b = ParseBoolText(text);
        if (!b.ok()) return b.error();
        value = *b;
        return Ok();
      }
      case 2: {
        auto i = ParseIntText(text);
        if (!i.ok()) return i.error();
        value = *i;
        return Ok();
      }
      case 4:
        std::get<std::vector<std::string>>(value).push_back(text);
        return Ok();
      default: {
        auto d = ParseDuration(text);
        // Duration is the default branch, and its detailed time message is reduced to "parse
        // error" for the caller's wrapper.
        if (!d.ok()) return Error("parse error");
        value = *d;
        return Ok();
      }
    }
  }
};

FlagSet::FlagSet(std::string name, std::ostream& errors) : name_(std::move(name)), errors_(errors) {}
FlagSet::~FlagSet() = default;

// Flags live behind unique_ptr, so the returned reference and the value pointers stay put as the
// container grows; defining a name again replaces the earlier flag.
FlagSet::Flag& FlagSet::Define(const std::string& name, std::string usage) {
  auto flag = std::make_unique<Flag>();
  flag->name = name;
  flag->usage = std::move(usage);
  Flag& ref = *flag;
  flags_[name] = std::move(flag);
  return ref;
}

std::string* FlagSet::String(const std::string& name, std::string defaultValue, std::string usage) {
  Flag& f = Define(name, std::move(usage));
  // A default appears in the usage listing only when it is non-empty, and then quoted; Bool, Int
  // and Duration likewise hide false or zero defaults.
  f.defaultText = defaultValue.empty() ? "" : Quote(defaultValue);
  f.value = std::move(defaultValue);
  return &std::get<std::string>(f.value);
}

bool* FlagSet::Bool(const std::string& name, bool defaultValue, std::string usage) {
  Flag& f = Define(name, std::move(usage));
  f.defaultText = defaultValue ? "true" : "";
  f.value = defaultValue;
  return &std::get<bool>(f.value);
}

int64_t* FlagSet::Int(const std::string& name, int64_t defaultValue, std::string usage) {
  Flag& f = Define(name, std::move(usage));
  f.defaultText = defaultValue == 0 ? "" : std::to_string(defaultValue);
  f.value = defaultValue;
  return &std::get<int64_t>(f.value);
}

nanoseconds* FlagSet::Duration(const std::string& name, nanoseconds defaultValue, std::string usage) {
  Flag& f = Define(name, std::move(usage));
  f.defaultText = defaultValue.count() == 0 ? "" : FormatDuration(defaultValue);
  f.value = defaultValue;
  return &std::get<nanoseconds>(f.value);
}

std::vector<std::string>* FlagSet::StringList(const std::string& name, std::string usage) {
  Flag& f = Define(name, std::move(usage));
  // A list starts empty and has no default text.
  f.value = std::vector<std::string>{};
  return &std::get<std::vector<std::string>>(f.value);
}

void FlagSet::PrintDefaults(std::ostream& out) const {
  for (const auto& [name, flag] : flags_) {
    std::string line = "  -" + name;
    std::string type = flag->TypeName();
    if (!type.empty()) line += " " + type;
    // Only a one-letter flag with no type word keeps its usage on the same line after a tab. Every
    // other flag moves usage to the next line, and line feeds inside usage are indented the same
    // way.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : flag->usage) {
      if (c == '\n')
        line += "\n    \t";
      else
        line += c;
    }
    if (!flag->defaultText.empty()) line += " (default " + flag->defaultText + ")";
    out << line << "\n";
  }
}

// Skips the message line when help was asked for, always prints the usage listing, and hands the
// error back for Parse to return.
Status FlagSet::Fail(Error error) {
  if (error.message() != kHelpRequested) errors_ << error.message() << "\n";
  errors_ << "Usage of " << name_ << ":\n";
  PrintDefaults(errors_);
  return error;
}

// Reads one flag from the front of args; false when the flags have ended.
Result<bool> FlagSet::ParseOne(std::vector<std::string>& args) {
  // Returns true after consuming one flag and false when the next word is no flag. A lone "-" or
  // any word not starting with - ends the flags and stays in args.
  if (args.empty()) return false;
  const std::string s = args.front();
  if (s.size() < 2 || s[0] != '-') return false;
  size_t dashes = 1;
  if (s[1] == '-') {
    dashes = 2;
    // A bare "--" is consumed and ends the flags, so later words are kept even if they start with
    // -.
    if (s.size() == 2) {
      args.erase(args.begin());
      return false;
    }
  }
  std::string name = s.substr(dashes);
  // Words like "---x" or "-=x" are syntax errors.
  if (name.empty() || name[0] == '-' || name[0] == '=') return Error("bad flag syntax: " + s);
  args.erase(args.begin());

  bool hasValue = false;
  std::string value;
  // An inline value after = works with one dash or two alike.
  if (auto eq = name.find('='); eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
    hasValue = true;
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // An undefined -h or -help returns the help marker, which Fail recognises to print only the
    // usage listing.
    if (name == "help" || name == "h") return Error(std::string(kHelpRequested));
    return Error("flag provided but not defined: -" + name);
  }
  Flag& flag = *it->second;
  // A bool flag takes a value only inline: "-v false" sets v to true and leaves "false" as the
  // next word.
  if (flag.IsBool()) {
    if (hasValue) {
      if (!flag.Set(value).ok()) {
        return Error("invalid boolean value " + Quote(value) + " for -" + name + ": parse error");
      }
    } else {
      flag.value = true;
    }
    return true;
  }
  // Other flags take the next word as their value even when it starts with -, so "--output -x"
  // sets output to "-x".
  if (!hasValue && !args.empty()) {
    value = args.front();
    args.erase(args.begin());
    hasValue = true;
  }
  if (!hasValue) return Error("flag needs an argument: -" + name);
  if (Status set = flag.Set(value); !set.ok()) {
    return Error("invalid value " + Quote(value) + " for flag -" + name + ": " + set.error().message());
  }
  return true;
}

// Works on a copy of the arguments. On error, values set by earlier flags stay set and rest_ keeps
// its previous contents.
Status FlagSet::Parse(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  for (;;) {
    Result<bool> more = ParseOne(args);
    if (!more.ok()) return Fail(more.error());
    if (!*more) break;
  }
  // The words left after the flags are kept for the command to read.
  rest_ = std::move(args);
  return Ok();
}

}  // namespace corvane::command
