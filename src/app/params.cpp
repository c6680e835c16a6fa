/*
 * Each reader looks the key up only when params is a JSON object, and returns the value only when
 * its JSON type matches; in any other case it returns that type's empty value.
 */
#include "app/params.h"

namespace corvane::app {

namespace {
// The returned pointer points into params and stays valid only while params lives unchanged.
const Json* Find(const Json& params, const char* key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}
}  // namespace

std::string paramString(const Json& params, const char* key) {
  const Json* v = Find(params, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

bool paramBool(const Json& params, const char* key) {
  const Json* v = Find(params, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

double paramNumber(const Json& params, const char* key) {
  const Json* v = Find(params, key);
  // Integer and floating JSON numbers both read as double.
  return v != nullptr && v->is_number() ? v->get<double>() : 0;
}

Json paramObject(const Json& params, const char* key) {
  const Json* v = Find(params, key);
  return v != nullptr && v->is_object() ? *v : Json::object();
}

Json paramArray(const Json& params, const char* key) {
  const Json* v = Find(params, key);
  return v != nullptr && v->is_array() ? *v : Json::array();
}

}  // namespace corvane::app
