#include "app/params.h"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

TEST(Params, AValueOfAnotherTypeCountsAsAbsent) {
  Json params{{"text", "x"}, {"flag", true}, {"number", 2.5}, {"object", {{"a", 1}}}, {"list", {1, 2}},
              {"wrongText", 5}, {"wrongFlag", "true"}, {"wrongNumber", "3"}, {"wrongObject", Json::array()},
              {"wrongList", Json::object()}, {"null", nullptr}};
  EXPECT_EQ(paramString(params, "text"), "x");
  EXPECT_TRUE(paramBool(params, "flag"));
  EXPECT_EQ(paramNumber(params, "number"), 2.5);
  EXPECT_EQ(paramObject(params, "object"), (Json{{"a", 1}}));
  EXPECT_EQ(paramArray(params, "list"), (Json{1, 2}));
  for (const char* key : {"wrongText", "wrongFlag", "wrongNumber", "wrongObject", "wrongList", "null", "missing"}) {
    EXPECT_EQ(paramString(params, key), "") << key;
    EXPECT_FALSE(paramBool(params, key)) << key;
    EXPECT_EQ(paramNumber(params, key), 0) << key;
    if (std::string(key) != "object") EXPECT_EQ(paramObject(params, key), Json::object()) << key;
    EXPECT_EQ(paramArray(params, key), Json::array()) << key;
  }
  EXPECT_EQ(paramString(Json::array(), "text"), "");
}

}  // namespace
}  // namespace corvane::app
