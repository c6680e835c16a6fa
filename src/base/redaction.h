// What every part that hides secrets shares: the marker that takes the place of a hidden
// value, the one that takes the place of a value nested too deeply to look at, and the names
// that hold secrets. Results, script output, history and documentation each find secret
// values their own way, but a hidden value reads the same everywhere.
//
// Thread-safety: constants and pure functions.
#pragma once

#include <array>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kRedacted = "[REDACTED]";
inline constexpr std::string_view kOmitted = "[내용 생략]";

// Headers whose values are always private, in lower case.
inline constexpr std::array<std::string_view, 5> kSensitiveHeaderNames = {"authorization", "proxy-authorization",
                                                                          "cookie", "set-cookie", "x-api-key"};

// Whether a variable, header or JSON member name holds a secret: without "-" and "_" and in
// lower case it is a sensitive header name written the same way (authorization,
// proxyauthorization, cookie, setcookie, xapikey), or a credential name. So X-Api-Key,
// x_api_key and X-Auth-Token are private names; Client-Secret and passphrase are not.
bool IsPrivateName(std::string_view name);

// The credential part of that rule: without "-" and "_" and in lower case the name is
// "password", "passwd", "secret" or "apikey", or ends with "token" (api_key, Access-Token,
// refresh_token).
bool IsCredentialName(std::string_view name);

}  // namespace corvane
