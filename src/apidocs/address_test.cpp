#include "apidocs/address.h"

#include <gtest/gtest.h>

namespace corvane::apidocs {
namespace {

const std::string kRelative = "주소 변수의 공개 기본값이 없어 상대 경로로 내보냈습니다";
const std::string kUserPart = "주소의 사용자 이름과 비밀번호를 문서에서 제거했습니다";
const std::string kHost = "호스트 변수의 기본값을 확인하세요";

TEST(Address, SplitsServerPathAndQuery) {
  struct Case {
    std::string url;
    std::string server, path;  // server "" means the address fails
    std::vector<std::string> issues;
    std::string query = "";
  } cases[] = {
      {"  https://api.example.com/users?page=2&size=10 ", "https://api.example.com", "/users", {}, "page=2;size=10"},
      {"{{baseUrl}}/users/:id", "https://api.example.com:8443", "/users/{id}", {}},
      {"{{nested}}/x", "https://api.example.com:8443", "/v1/x", {}},
      {"{{secretBase}}/users", "/", "/users", {kRelative}},
      {"{{missing}}/users/{{userId}}", "/", "/users/{userId}", {kRelative}},
      {"{{empty}}relative", "", "", {kRelative}},
      {"https://bob:pw-0001@api.example.com/a", "https://api.example.com", "/a", {kUserPart}},
      {"https://{{host}}/a", "https://api.example.com:8443", "/a", {}},
      {"https://{{unknownHost}}/a", "", "", {kHost}},
      {"https://{{creds}}/a", "https://api.example.com", "/a", {kUserPart}},
      {"http://h.example.com", "http://h.example.com", "/", {}},
      {"/only/path", "/", "/only/path", {}},
      {"//cdn.example.com:8080/x", "//cdn.example.com:8080", "/x", {}},
      {"ftp://files.example.com/a", "", "", {}},
      {"https://h.example.com/a/{bad name}", "", "", {}},
      {"https://h.example.com/a/{1x}", "", "", {}},
      {"https://h.example.com/a/%zz", "", "", {}},
      {"https://h.example.com/files/:name.json/:v_1", "https://h.example.com", "/files/{name.json}/{v_1}", {}},
  };
  for (const Case& c : cases) {
    Builder b;
    b.Merge(Json::array({{{"key", "baseUrl"}, {"value", "https://api.example.com:8443"}},
                         {{"key", "nested"}, {"value", "{{baseUrl}}/v1"}},
                         {{"key", "host"}, {"value", "api.example.com:8443"}},
                         {{"key", "creds"}, {"value", "carol:pw-0002@api.example.com"}},
                         {{"key", "secretBase"}, {"value", ""}, {"secret", true}},
                         {{"key", "empty"}, {"value", ""}}}));
    auto got = AddressOf(b, c.url);
    std::vector<std::string> reasons;
    for (const Issue& issue : b.issues()) {
      EXPECT_EQ(issue.path, "url") << c.url;
      reasons.push_back(issue.reason);
    }
    EXPECT_EQ(reasons, c.issues) << c.url;
    if (c.server.empty()) {
      EXPECT_FALSE(got.has_value()) << c.url;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.url;
    EXPECT_EQ(got->server, c.server) << c.url;
    EXPECT_EQ(got->path, c.path) << c.url;
    std::string query;
    for (const auto& [name, values] : got->query) query += (query.empty() ? "" : ";") + name + "=" + values[0];
    EXPECT_EQ(query, c.query) << c.url;
  }
}

TEST(Address, CredentialsFromAVariableBecomeSecrets) {
  Builder b;
  b.Merge(Json::array({{{"key", "creds"}, {"value", "carol:pw-0002@api.example.com"}}}));
  ASSERT_TRUE(AddressOf(b, "https://{{creds}}/a").has_value());
  EXPECT_EQ(b.Safe("carol pw-0002"), "[REDACTED] [REDACTED]");
}

}  // namespace
}  // namespace corvane::apidocs
