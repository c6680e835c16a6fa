// The Swagger UI 5.34.0 files that every documentation site carries, embedded into the
// program when it is built (from the pinned npm package swagger-ui-dist), so an export
// needs nothing from the disk or the network. They are copied byte for byte.
//
// Thread-safety: immutable data; safe from any thread.
#pragma once

#include <array>
#include <string_view>

#include "base/result.h"

namespace corvane::apidocs {

inline constexpr std::string_view kSwaggerUIVersion = "5.34.0";
// In the order the export writes them.
inline constexpr std::array<std::string_view, 4> kSwaggerFiles = {"swagger-ui-bundle.js", "swagger-ui.css", "LICENSE",
                                                                  "NOTICE"};

// The bytes of an embedded file of the read-only "assets/" folder; an unknown name fails
// like opening a missing file.
Result<std::string_view> Asset(std::string_view name);

}  // namespace corvane::apidocs
