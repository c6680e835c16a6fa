#include "app/params.h"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

TEST(Params, AValueOfAnotherTypeCountsAsAbsent) {
  const Json params{{"text", "true"}, {"flag", true}, {"number", 2.5}, {"object", {{"a", 1}}},
                    {"list", {1, 2}}, {"null", nullptr}};
  EXPECT_EQ(paramString(params, "text"), "true");
  EXPECT_TRUE(paramBool(params, "flag"));
  EXPECT_EQ(paramNumber(params, "number"), 2.5);
  EXPECT_EQ(paramObject(params, "object"), (Json{{"a", 1}}));
  EXPECT_EQ(paramArray(params, "list"), (Json{1, 2}));

  // Every reader, given any other kind of value (or none), answers its empty value.
  for (const char* key : {"text", "flag", "number", "object", "list", "null", "missing"}) {
    const std::string k = key;
    if (k != "text") EXPECT_EQ(paramString(params, key), "") << key;
    if (k != "flag") EXPECT_FALSE(paramBool(params, key)) << key;
    if (k != "number") EXPECT_EQ(paramNumber(params, key), 0) << key;
    if (k != "object") EXPECT_EQ(paramObject(params, key), Json::object()) << key;
    if (k != "list") EXPECT_EQ(paramArray(params, key), Json::array()) << key;
  }
  // A parameter object that is no object reads as an empty one.
  EXPECT_EQ(paramString(Json::array({"text"}), "text"), "");
}

}  // namespace
}  // namespace corvane::app
