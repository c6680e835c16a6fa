// The two texts of a documentation site that are ours: the page that starts Swagger UI on
// the embedded document, and the README that says how to open and publish the folder.
//
// Thread-safety: pure functions and constants.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace corvane::apidocs {

// The placeholder in the page template that the document's compact JSON replaces.
inline constexpr std::string_view kDocumentPlaceholder = "__OPENAPI_JSON__";

// The JSON text of a document (keys sorted; indented by `indent` spaces, compact for 0) with
// "<", ">", "&", U+2028 and U+2029 inside strings written as escapes, so that no text of the
// document can end a script element or break the script around it.
std::string ScriptSafeJson(const Json& document, size_t indent);
// The page for a document, given its compact JSON, which must already be safe inside a
// script element (see ScriptSafeJson).
std::string Page(std::string_view compactDocument);
// The English note that goes beside the page.
std::string_view Readme();

}  // namespace corvane::apidocs
