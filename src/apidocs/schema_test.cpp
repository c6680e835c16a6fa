/*
 * Checks Infer against a table of example values and the schemas they must yield, and checks that
 * recursion stops once the depth limit is passed.
 */
#include "apidocs/schema.h"

#include <gtest/gtest.h>

namespace corvane::apidocs {
namespace {

TEST(Infer, DescribesEachKindOfValue) {
  struct Case {
    const char* value;
    const char* schema;
  } cases[] = {
      {"null", R"({"nullable":true})"},
      {"true", R"({"type":"boolean"})"},
      {"1.5", R"({"type":"number"})"},
      {R"("x")", R"({"type":"string"})"},
      {"[]", R"({"type":"array","items":{}})"},
      {R"([1,"a"])", R"({"type":"array","items":{"type":"number"}})"},
      {R"({"id":1,"tags":["a"],"owner":{"name":null}})",
       R"({"type":"object","properties":{"id":{"type":"number"},"tags":{"type":"array","items":{"type":"string"}},
           "owner":{"type":"object","properties":{"name":{"nullable":true}}}}})"},
      {"{}", R"({"type":"object","properties":{}})"},
  };
  // Each case parses both texts, so key order and whitespace in the expected schema do not matter.
  for (const Case& c : cases) EXPECT_EQ(Infer(Json::parse(c.value)), Json::parse(c.schema)) << c.value;
}

TEST(Infer, StopsBelowDepth20) {
  Json value = 1;
  // Wraps 1 in 22 arrays, so the value nests deeper than the limit of 20.
  for (int i = 0; i < 22; ++i) value = Json::array({value});
  Json schema = Infer(value);
  const Json* node = &schema;
  // Steps through levels 0 to 19, leaving node at the schema built for depth 20.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ((*node)["type"], "array") << i;
    node = &(*node)["items"];
  }
  EXPECT_EQ((*node)["type"], "array");  // depth 20 is still described
  // The element at depth 21 is past the limit and gets the empty schema, not a number type.
  EXPECT_EQ((*node)["items"], Json::object());
}

}  // namespace
}  // namespace corvane::apidocs
