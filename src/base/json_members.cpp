// Lenient reading of an object's members.

#include "base/json_members.h"

namespace corvane {

const Json* FindMember(const Json& object, std::string_view key) {
  // Any non-object (array, string, number, null) has no members, so every reader below falls back
  // to its empty value.
  if (!object.is_object()) return nullptr;
  // Looked up by the view itself, without a string made for it: validation reads thousands
  // of members per document.
  const auto& members = object.get_ref<const Json::object_t&>();
  auto it = members.find(key);
  // The pointer points into object and stays valid only while object lives and is not modified.
  return it == members.end() ? nullptr : &it->second;
}

std::string StringMember(const Json& object, std::string_view key) {
  const Json* v = FindMember(object, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

bool BoolMember(const Json& object, std::string_view key) {
  const Json* v = FindMember(object, key);
  // The type is checked before get, so the string "true" reads as false instead of being
  // converted.
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

double NumberMember(const Json& object, std::string_view key) {
  const Json* v = FindMember(object, key);
  // Integer members also pass is_number and come back as doubles, while a string such as "2" reads
  // as 0.
  return v != nullptr && v->is_number() ? v->get<double>() : 0;
}

Json ObjectMember(const Json& object, std::string_view key) {
  const Json* v = FindMember(object, key);
  // Returns a copy of the whole subtree; ObjectMemberRef avoids that copy.
  return v != nullptr && v->is_object() ? *v : Json::object();
}

Json ArrayMember(const Json& object, std::string_view key) {
  const Json* v = FindMember(object, key);
  return v != nullptr && v->is_array() ? *v : Json::array();
}

const Json& ObjectMemberRef(const Json& object, std::string_view key) {
  // A function-local static is built once, and its initialisation is thread-safe under C++11. It
  // lives for the whole program, so the returned reference never dangles.
  static const Json empty = Json::object();
  const Json* v = FindMember(object, key);
  return v != nullptr && v->is_object() ? *v : empty;
}

const Json& ArrayMemberRef(const Json& object, std::string_view key) {
  static const Json empty = Json::array();
  const Json* v = FindMember(object, key);
  return v != nullptr && v->is_array() ? *v : empty;
}

}  // namespace corvane
