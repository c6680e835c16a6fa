#include "base/json_members.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

TEST(JsonMembers, MembersOfAnotherTypeReadAsAbsent) {
  const Json object{{"text", "true"},       {"flag", true},   {"number", 2.5},
                    {"object", {{"a", 1}}}, {"list", {1, 2}}, {"null", nullptr}};
  EXPECT_EQ(StringMember(object, "text"), "true");
  EXPECT_TRUE(BoolMember(object, "flag"));
  EXPECT_EQ(NumberMember(object, "number"), 2.5);
  EXPECT_EQ(ObjectMember(object, "object"), (Json{{"a", 1}}));
  EXPECT_EQ(ArrayMember(object, "list"), (Json{1, 2}));
  // The reference readers hand out the member itself.
  EXPECT_EQ(&ObjectMemberRef(object, "object"), &object["object"]);
  EXPECT_EQ(&ArrayMemberRef(object, "list"), &object["list"]);

  // Every reader, given any other kind of value (or none), answers its empty value.
  for (const char* key : {"text", "flag", "number", "object", "list", "null", "missing"}) {
    const std::string k = key;
    if (k != "text") {
      EXPECT_EQ(StringMember(object, key), "") << key;
    }
    if (k != "flag") {
      EXPECT_FALSE(BoolMember(object, key)) << key;
    }
    if (k != "number") {
      EXPECT_EQ(NumberMember(object, key), 0) << key;
    }
    if (k != "object") {
      EXPECT_EQ(ObjectMember(object, key), Json::object()) << key;
      EXPECT_EQ(ObjectMemberRef(object, key), Json::object()) << key;
    }
    if (k != "list") {
      EXPECT_EQ(ArrayMember(object, key), Json::array()) << key;
      EXPECT_EQ(ArrayMemberRef(object, key), Json::array()) << key;
    }
  }
  // A value that is no object has no members.
  EXPECT_EQ(StringMember(Json::array({"text"}), "text"), "");
  EXPECT_EQ(FindMember(Json("text"), "text"), nullptr);
}

}  // namespace
}  // namespace corvane
