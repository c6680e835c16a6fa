// Lenient reading of the members of JSON objects that came from outside (parameters,
// stored files, peers' messages): a missing member, or one of another JSON type than the one
// asked for, reads as the empty value ("", false, 0, {}, []); a value that is not an object
// has no members.
//
// Thread-safety: free functions over caller-owned values.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace corvane {

// The member itself, or nullptr.
const Json* FindMember(const Json& object, std::string_view key);
std::string StringMember(const Json& object, std::string_view key);
bool BoolMember(const Json& object, std::string_view key);
double NumberMember(const Json& object, std::string_view key);
Json ObjectMember(const Json& object, std::string_view key);
Json ArrayMember(const Json& object, std::string_view key);
// The same without a copy: the member itself, or a shared empty object or array. Reading
// a tree from outside this way also never recurses through it.
const Json& ObjectMemberRef(const Json& object, std::string_view key);
const Json& ArrayMemberRef(const Json& object, std::string_view key);

}  // namespace corvane
