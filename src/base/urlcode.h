// URL text escaping as browsers and servers expect it: query components (space as "+"),
// path segments (space as "%20"), and query strings built from name/value lists with the
// names sorted in byte order.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Escapes everything except A-Z a-z 0-9 - _ . ~ ; a space becomes "+".
std::string QueryEscape(std::string_view text);
// Escapes a path segment the way browsers' URL libraries do: like QueryEscape but keeps
// $ & + = : @ and writes a space as "%20".
std::string PathEscape(std::string_view text);
// Undoes QueryEscape ("+" is a space); nullopt for a malformed escape.
std::optional<std::string> QueryUnescape(std::string_view text);

using QueryValues = std::vector<std::pair<std::string, std::vector<std::string>>>;
// "a=1&a=2&b=x+y": names sorted in byte order (stable, values in their order), both sides
// escaped with QueryEscape.
std::string EncodeQuery(const QueryValues& values);

}  // namespace corvane
