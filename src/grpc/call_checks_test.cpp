/*
 * Tests CheckCall on calls built by the Call helper. One test checks accepted input: the
 * slash-stripped method, the host and port as target, TLS taken from the grpcs scheme, and
 * metadata lower-cased in its original order. The other test walks a table in which each case
 * breaks one rule and must fail with exactly that rule's message.
 */
#include "grpc/call_checks.h"

#include <gtest/gtest.h>

#include "grpc/status_names.h"

namespace corvane::grpcclient {
namespace {

GrpcCall Call(std::string url, std::string method, HeaderList headers = {}) {
  GrpcCall call;
  call.url = std::move(url);
  call.method = std::move(method);
  call.headers = std::move(headers);
  return call;
}

TEST(CheckCallTest, AcceptsMethodsAddressesAndMetadata) {
  Result<CallRequest> checked =
      CheckCall(Call("grpcs://api.example:8443/", "/pkg.v1.Svc/Get", {{"X-Trace-Id", "7"}, {"Authorization", "t"}}));
  ASSERT_TRUE(checked.ok()) << checked.error().message();
  EXPECT_EQ(checked->method, "pkg.v1.Svc/Get");
  EXPECT_EQ(checked->target, "api.example:8443");
  EXPECT_TRUE(checked->tls);
  // Names are lower-cased while values and order are kept as given.
  EXPECT_EQ(checked->metadata, (MetadataList{{"x-trace-id", "7"}, {"authorization", "t"}}));

  // The address's path may name the same method.
  Result<CallRequest> fromPath = CheckCall(Call("grpc://127.0.0.1:1/pkg.Svc/Get", "pkg.Svc/Get"));
  ASSERT_TRUE(fromPath.ok());
  EXPECT_FALSE(fromPath->tls);
  // A method with no package and an address with no path are both accepted.
  EXPECT_TRUE(CheckCall(Call("grpc://h:1", "Svc/Get")).ok());
}

TEST(CheckCallTest, RefusesEachRuleWithItsMessage) {
  // The expected messages are written out in full, so any change to the checks' wording fails this
  // test.
  const std::string method = "gRPC 메서드는 package.Service/Method 형식으로 입력하세요";
  const std::string query = "gRPC 인증과 매개변수는 메타데이터 헤더로 전달하세요";
  const std::string path = "주소와 gRPC 메서드가 서로 다릅니다";
  const std::string metadata = "gRPC 메타데이터 이름을 확인하세요";
  struct Case {
    GrpcCall call;
    std::string error;
  };
  for (const Case& c : {
           // In order, the method cases are missing a slash, have an empty method, have a doubled
           // leading slash, or have a name starting with a digit. Then come a query, a path naming
           // another method, three reserved names, a bad name after a valid header (one bad name
           // is enough), and a name containing a space.
           Case{Call("grpc://h:1", "Get"), method},
           Case{Call("grpc://h:1", "pkg.Svc/"), method},
           Case{Call("grpc://h:1", "//pkg.Svc/Get"), method},
           Case{Call("grpc://h:1", "pkg.1Svc/Get"), method},
           Case{Call("grpc://h:1/?api_key=x", "pkg.Svc/Get"), query},
           Case{Call("grpc://h:1/pkg.Svc/Other", "pkg.Svc/Get"), path},
           Case{Call("grpc://h:1", "pkg.Svc/Get", {{"Content-Type", "x"}}), metadata},
           Case{Call("grpc://h:1", "pkg.Svc/Get", {{"Grpc-Timeout", "1S"}}), metadata},
           Case{Call("grpc://h:1", "pkg.Svc/Get", {{"TE", "trailers"}}), metadata},
           Case{Call("grpc://h:1", "pkg.Svc/Get", {{"x-ok", "1"}, {"Host", "h"}}), metadata},
           Case{Call("grpc://h:1", "pkg.Svc/Get", {{"bad name", "1"}}), metadata},
       }) {
    Result<CallRequest> checked = CheckCall(c.call);
    ASSERT_FALSE(checked.ok()) << c.call.url << " " << c.call.method;
    EXPECT_EQ(checked.error().message(), c.error) << c.call.url << " " << c.call.method;
  }
}

}  // namespace
}  // namespace corvane::grpcclient
