// Schema inference: an OpenAPI schema that describes one example value (its type, the
// members of objects, the first element of lists), for documents whose requests carry
// examples but no schemas.
//
// Thread-safety: a pure function.
#pragma once

#include "base/json.h"

namespace corvane::apidocs {

// Levels deeper than this get an empty schema.
inline constexpr int kMaxInferDepth = 20;

// The schema of a value standing at the given depth (0 for the top).
Json Infer(const Json& value, int depth = 0);

}  // namespace corvane::apidocs
