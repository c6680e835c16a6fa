/*
 * Parses, prints and resolves URLs. ParseURL peels off the fragment, the scheme and the query,
 * then takes either an opaque part or an authority with optional user information and a host, then
 * a path. Each decoded part goes through Unescape under the Mode of its part, and String encodes
 * each part again through Escape, with ShouldEscape as the one table for both directions.
 * EscapedPath prefers the path as written when it still decodes to path. ResolveReference merges a
 * reference with this URL and uses ResolvePath to merge paths and remove dot segments.
 */
#include "base/url.h"

#include <algorithm>

#include "base/ascii.h"

namespace corvane {

namespace {

// Each part of a URL has its own escaping rules, so this selects the rule set for each call.
enum class Mode { kPath, kHost, kUserPassword, kFragment };

bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsOneOf(unsigned char c, std::string_view set) { return set.find(static_cast<char>(c)) != std::string_view::npos; }

// Bytes a host name keeps as they are: the sub-delimiters, ':' and the brackets of an IPv6
// literal, and '<', '>' and '"', which some hosts in the wild hold.
constexpr std::string_view kHostKeeps = "!$&'()*+,;=:[]<>\"";
// Reserved bytes whose escaping depends on the part of the URL.
constexpr std::string_view kReserved = "$&+,/:;=?@";
// Bytes an already encoded part may hold besides those it would not escape.
constexpr std::string_view kEncodedKeeps = "!$&'()*+,;=:@[]%";

// Whether a byte must be escaped in the given part of a URL.
bool ShouldEscape(unsigned char c, Mode mode) {
  // Letters, digits and "-_.~" are left as they are in every part.
  if (IsAlnum(c) || IsOneOf(c, "-_.~")) return false;
  if (mode == Mode::kHost && IsOneOf(c, kHostKeeps)) return false;
  // The reserved bytes that reach this point depend on the part: a path escapes only '?', which
  // would start a query, and user information escapes the bytes that end it. In a host only '/',
  // '?' and '@' get here, because the other reserved bytes are in kHostKeeps.
  if (IsOneOf(c, kReserved)) {
    switch (mode) {
      case Mode::kPath:
        return c == '?';
      case Mode::kUserPassword:
        return c == '@' || c == '/' || c == '?' || c == ':';
      case Mode::kFragment:
        return false;
      case Mode::kHost:
        return true;
    }
  }
  // Every other byte, such as a space, '%', '#' or any non-ASCII byte, is escaped, except that a
  // fragment keeps "!()*": a path "a b" becomes "a%20b".
  return !(mode == Mode::kFragment && IsOneOf(c, "!()*"));
}

std::string Escape(std::string_view s, Mode mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (ShouldEscape(c, mode)) {
      out += '%';
      out += kHex[c >> 4];
      // The high nibble comes first, in upper-case hex: byte 0xE9 becomes "%E9".
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Two hex digits must follow the '%': a trailing "%4" fails, and the message quotes at most
      // the three bytes present.
      if (i + 2 >= s.size() || HexDigitValue(s[i + 1]) < 0 || HexDigitValue(s[i + 2]) < 0) {
        return Error("invalid URL escape \"" + std::string(s.substr(i, std::min<size_t>(3, s.size() - i))) + "\"");
      }
      // In a host only non-ASCII bytes (and "%25") may be escaped.
      if (mode == Mode::kHost && HexDigitValue(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        // A first hex digit below 8 means a byte below 0x80: "%41" is rejected in a host, while
        // "%C3" and "%25" pass.
        return Error("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"");
      }
      // "%2F" gives 2*16+15 = 47, which is '/'; the extra 2 plus the loop's increment step past
      // all three bytes.
      out += static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
      i += 2;
    } else {
      // Raw ASCII that a host would escape, such as a space or '/', is an error; raw non-ASCII
      // bytes are kept as they are.
      if (mode == Mode::kHost && c < 0x80 && ShouldEscape(c, mode)) {
        return Error("invalid character \"" + std::string(1, static_cast<char>(c)) + "\" in host name");
      }
      out += static_cast<char>(c);
    }
  }
  return out;
}

// kEncodedKeeps includes '%', so text that already holds escapes passes as long as its other bytes
// are ones Escape would leave or this set allows.
bool ValidEncoded(std::string_view s, Mode mode) {
  return std::all_of(s.begin(), s.end(),
                     [mode](unsigned char c) { return IsOneOf(c, kEncodedKeeps) || !ShouldEscape(c, mode); });
}

// An empty port or ':' followed only by digits passes, and so does ":" alone; the number's range
// is not checked.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), IsDigit);
}

Result<std::string> ParseHost(std::string_view host) {
  // A bracketed IPv6 host has its port after the last ']', as in "[::1]:80"; otherwise the last
  // ':' starts the port, so "example.com:x" is an error.
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Error("missing ']' in host");
    if (!ValidOptionalPort(host.substr(close + 1))) {
      return Error("invalid port \"" + std::string(host.substr(close + 1)) + "\" after host");
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) {
      return Error("invalid port \"" + std::string(host.substr(colon)) + "\" after host");
    }
  }
  // The port and the brackets stay in the decoded host, and Hostname and Port split them out when
  // asked.
  return Unescape(host, Mode::kHost);
}

// Any byte outside this set, such as a space, '/' or a non-ASCII byte, makes the whole URL
// invalid; '@' is allowed because the split uses the last '@'.
bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

Status SetPath(URL& url, std::string_view escaped) {
  auto path = Unescape(escaped, Mode::kPath);
  if (!path.ok()) return path.error();
  url.path = *path;
  // "/a%2Fb" decodes to "/a/b", which escapes back as "/a/b", so rawPath keeps "/a%2Fb"; "/a%20b"
  // escapes back the same, so rawPath stays empty.
  url.rawPath = Escape(url.path, Mode::kPath) == escaped ? std::string() : std::string(escaped);
  return Ok();
}

// Merges a reference path onto a base path and removes "." and ".." segments.
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  // An empty reference keeps the base, a relative one replaces what follows the base's last '/',
  // and an absolute one replaces all: base "/a/b/c" with "d" gives "/a/b/d".
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    size_t slash = base.rfind('/');
    full = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) + std::string(ref);
  } else {
    full = ref;
  }
  // An empty merged path stays empty rather than becoming "/".
  if (full.empty()) return "";
  // first is true while nothing has been appended after the root, so no separating '/' is added
  // yet.
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  // The loop also runs for the last segment after the final '/', which may be empty.
  while (found) {
    size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, found ? slash : remaining.size());
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    // ".." removes the last appended segment: "/a/b" becomes "/a", and "/a" becomes "/" with first
    // set again.
    if (elem == "..") {
      std::string rest = dst.substr(1);
      size_t index = rest.rfind('/');
      dst = "/";
      if (index == std::string::npos)
        first = true;
      else
        dst += rest.substr(0, index);
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  // A path ending in "." or ".." keeps a trailing slash: "/a/b/.." gives "/a/".
  if (elem == "." || elem == "..") dst += '/';
  // A leading '/' yields an empty first segment, so "/a" builds "//a", and one slash is removed
  // here.
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

// Every kind of URL keeps its fragment ("mailto:a@b#top" too).
Result<URL> WithFragment(URL url, std::string_view fragment) {
  // A bad escape in the fragment fails the whole parse.
  auto decoded = Unescape(fragment, Mode::kFragment);
  if (!decoded.ok()) return decoded.error();
  url.fragment = *decoded;
  return url;
}

}  // namespace

Result<URL> ParseURL(std::string_view text) {
  // Control bytes are rejected anywhere, the fragment included.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return Error("net/url: invalid control character in URL");
  }
  std::string_view rest = text;
  std::string_view fragment;
  // The first '#' splits the text, so any later '#' belongs to the fragment.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  URL url;
  // "*" alone is the asterisk form: path "*" and no scheme.
  if (rest == "*") {
    url.path = "*";
    return WithFragment(std::move(url), fragment);
  }
  // The scheme: a letter, then letters, digits, "+", "-" or ".", ended by ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error("missing protocol scheme");
      url.scheme.assign(rest.substr(0, i));
      std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      rest = rest.substr(i + 1);
    }
    break;
  }
  // A '?' that is the only one and is last sets forceQuery with an empty query; with "/a?b?" the
  // raw query is "b?".
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.forceQuery = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.rawQuery.assign(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // After a scheme, a part that does not start with '/' is opaque: "mailto:a@b" keeps "a@b".
  // Without a scheme, a ':' in the first segment, as in "1x:y", is an error.
  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      url.opaque.assign(rest);
      return WithFragment(std::move(url), fragment);
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return Error("first path segment in URL cannot contain colon");
    }
  }
  // "//" starts an authority, except that "///p" without a scheme stays a path.
  if ((!url.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = std::string_view();
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    std::string_view hostPart = authority;
    // The last '@' splits, so "a@b@host" gives user information "a@b".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      hostPart = authority.substr(at + 1);
      if (!ValidUserinfo(userinfo)) return Error("net/url: invalid userinfo");
      url.hasUser = true;
      std::string_view user = userinfo;
      // The first ':' splits the user from the password, so the password may hold more ':';
      // hasPassword is set even for an empty password.
      if (size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
        user = userinfo.substr(0, colon);
        auto password = Unescape(userinfo.substr(colon + 1), Mode::kUserPassword);
        if (!password.ok()) return password.error();
        url.password = *password;
        url.hasPassword = true;
      }
      auto name = Unescape(user, Mode::kUserPassword);
      if (!name.ok()) return name.error();
      url.user = *name;
    }
    auto host = ParseHost(hostPart);
    if (!host.ok()) return host.error();
    url.host = *host;
  }
  // Whatever is left after the authority, possibly empty, becomes the path.
  if (Status set = SetPath(url, rest); !set.ok()) return set.error();
  return WithFragment(std::move(url), fragment);
}

// "[::1]:80" gives "::1" and "example.com:443" gives "example.com"; a host missing its ']' keeps
// everything after '['.
std::string URL::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? h.size() - 1 : close - 1));
  }
  size_t colon = h.rfind(':');
  return std::string(colon == std::string_view::npos ? h : h.substr(0, colon));
}

// The search starts at ']' for IPv6, and a second ':' means no port: "[::1]:80" gives "80", while
// a bare "::1" gives "".
std::string URL::Port() const {
  std::string_view h = host;
  size_t start = 0;
  if (!h.empty() && h[0] == '[') {
    start = h.find(']');
    if (start == std::string_view::npos) return "";
  }
  size_t colon = h.find(':', start);
  if (colon == std::string_view::npos || h.find(':', colon + 1) != std::string_view::npos) return "";
  return std::string(h.substr(colon + 1));
}

std::string URL::EscapedPath() const {
  // The written form is reused only while it still decodes to path, so setting path after parsing
  // falls back to the default escaping.
  if (!rawPath.empty() && ValidEncoded(rawPath, Mode::kPath)) {
    auto decoded = Unescape(rawPath, Mode::kPath);
    if (decoded.ok() && *decoded == path) return rawPath;
  }
  // Escape would turn '*' into "%2A", so the asterisk form is returned as it is.
  if (path == "*") return "*";
  return Escape(path, Mode::kPath);
}

std::string URL::String() const {
  std::string out;
  if (!opaque.empty()) {
    // An opaque URL prints as scheme, ':' and the opaque text, with no authority or path.
    out = scheme + ":" + opaque;
  } else {
    if (!scheme.empty()) out = scheme + ":";
    if (!scheme.empty() || !host.empty() || hasUser) {
      // "//" is written only when a host, a path or user information follows, so a URL with only a
      // scheme prints as "http:".
      if (!host.empty() || !path.empty() || hasUser) out += "//";
      if (hasUser) {
        out += Escape(user, Mode::kUserPassword);
        if (hasPassword) out += ":" + Escape(password, Mode::kUserPassword);
        out += "@";
      }
      out += Escape(host, Mode::kHost);
    }
    std::string p = EscapedPath();
    // A relative path after a host gets a '/' so that it does not run into the host.
    if (!p.empty() && p[0] != '/' && !host.empty()) out += '/';
    if (out.empty()) {
      // A first segment with ":" would read as a scheme; "./" keeps it a path.
      std::string_view segment = std::string_view(p).substr(0, p.find('/'));
      if (segment.find(':') != std::string_view::npos) out = "./";
    }
    out += p;
  }
  // The query is printed raw, as it was stored.
  if (forceQuery || !rawQuery.empty()) out += "?" + rawQuery;
  if (!fragment.empty()) out += "#" + Escape(fragment, Mode::kFragment);
  return out;
}

QueryValues URL::Query() const {
  QueryValues values;
  std::string_view rest = rawQuery;
  while (!rest.empty()) {
    // Parts are split on '&'. A part holding ';' is skipped, a name without '=' gets an empty
    // value, and a part that fails to decode is dropped. Repeated names gather in order:
    // "a=1&b&a=2" gives a: 1, 2 and b: "".
    size_t amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (part.empty() || part.find(';') != std::string_view::npos) continue;
    size_t eq = part.find('=');
    auto name = QueryUnescape(part.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1));
    if (!name || !value) continue;
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == *name; });
    if (it == values.end())
      values.push_back({*name, {*value}});
    else
      it->second.push_back(*value);
  }
  return values;
}

URL URL::ResolveReference(const URL& ref) const {
  URL out = ref;
  if (ref.scheme.empty()) out.scheme = scheme;
  // A reference with a scheme, host or user is taken whole, with only its own dot segments
  // removed.
  if (!ref.scheme.empty() || !ref.host.empty() || ref.hasUser) {
    (void)SetPath(out, ResolvePath(ref.EscapedPath(), ""));
    return out;
  }
  // An opaque reference drops the authority and the path it copied.
  if (!ref.opaque.empty()) {
    out.hasUser = out.hasPassword = false;
    out.user.clear();
    out.password.clear();
    out.host.clear();
    out.path.clear();
    out.rawPath.clear();
    return out;
  }
  // A reference with no path and no query keeps this URL's query and, unless it has its own
  // fragment, this URL's fragment.
  if (ref.path.empty() && !ref.forceQuery && ref.rawQuery.empty()) {
    out.rawQuery = rawQuery;
    if (ref.fragment.empty()) out.fragment = fragment;
  }
  out.host = host;
  out.hasUser = hasUser;
  out.user = user;
  out.password = password;
  out.hasPassword = hasPassword;
  (void)SetPath(out, ResolvePath(EscapedPath(), ref.EscapedPath()));
  return out;
}

}  // namespace corvane
