/*
 * Builds an OpenAPI-style schema from one example value by recursing through objects and the first
 * element of arrays, with recursion cut off past kMaxInferDepth.
 */
#include "apidocs/schema.h"

namespace corvane::apidocs {

Json Infer(const Json& value, int depth) {
  // The check is depth > limit, so depth 20 is still described and depth 21 gets {}.
  if (depth > kMaxInferDepth) return Json::object();
  if (value.is_null()) return Json{{"nullable", true}};
  if (value.is_boolean()) return Json{{"type", "boolean"}};
  if (value.is_number()) return Json{{"type", "number"}};
  if (value.is_object()) {
    Json properties = Json::object();
    for (const auto& [name, member] : value.items()) properties[name] = Infer(member, depth + 1);
    return Json{{"type", "object"}, {"properties", std::move(properties)}};
  }
  if (value.is_array()) {
    // Only the first element is described: [1,"a"] gives items of type number; an empty list gives
    // items {}.
    return Json{{"type", "array"}, {"items", value.empty() ? Json::object() : Infer(value.front(), depth + 1)}};
  }
  // Strings, and any kind not matched above, end here.
  return Json{{"type", "string"}};
}

}  // namespace corvane::apidocs
