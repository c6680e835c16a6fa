/*
 * Table tests of ProtoRelative against one protos folder: the first table gives paths with a
 * listed flag and the relative path expected, and the second gives paths that must be refused,
 * each with the expected refusal text and tried as listed.
 */
#include "grpc/proto_path.h"

#include <gtest/gtest.h>

namespace corvane::grpcclient {
namespace {

// Absolute and without a trailing "/", as ProtoRelative expects.
constexpr const char* kFolder = "/work/space/protos";

TEST(ProtoRelativeTest, GivesPathsInsideTheProtosFolder) {
  struct Case {
    const char* path;
    bool listed;
    const char* relative;
  };
  for (const Case& c : {
           // Mixed-case extensions, doubled slashes and "." segments are accepted, and the name
           // keeps its original case.
           Case{"a.proto", true, "a.proto"},
           Case{"protos/a.proto", true, "a.proto"},  // the listed form and the plain one name one file
           Case{"./dir//b.PROTO", false, "dir/b.PROTO"}, Case{"dir\\c.proto", false, "dir/c.proto"},
           Case{"/work/space/protos/d/e.proto", false, "d/e.proto"},
           Case{"protos/a.proto", false, "protos/a.proto"},  // imports keep a folder named protos
       }) {
    ProtoPath path = ProtoRelative(c.path, kFolder, c.listed);
    EXPECT_EQ(path.error, "") << c.path;
    EXPECT_EQ(path.relative, c.relative) << c.path;
  }
}

TEST(ProtoRelativeTest, RefusesPathsLeavingTheFolderOrNotNamingAProtoFile) {
  // Compared as whole strings, so these must match the refusal texts in proto_path.cpp exactly.
  const std::string bad = "잘못된 proto 경로입니다";
  const std::string outside = "proto 경로는 protos 폴더 내부여야 합니다";
  const std::string notProto = "proto 경로는 protos 폴더 내부의 .proto 파일이어야 합니다";
  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c : {
           // The explicit length 8 keeps the embedded NUL, where a plain literal would end.
           Case{std::string("a\0.proto", 8), bad},
           Case{"../a.proto", outside},
           Case{"dir/../../a.proto", outside},
           Case{"..\\a.proto", outside},
           Case{".git/a.proto", outside},
           Case{"x/.GIT/a.proto", outside},
           Case{"", notProto},
           Case{".", notProto},
           Case{"a.txt", notProto},
           Case{"a.proto.bak", notProto},
           Case{"/etc/a.proto", notProto},
           Case{"/work/space/protos", notProto},
           Case{"/work/space/protosx/a.proto", notProto},
       }) {
    // None of these paths starts with "protos/", so listed true changes nothing for them.
    EXPECT_EQ(ProtoRelative(c.path, kFolder, true).error, c.error) << c.path;
  }
}

}  // namespace
}  // namespace corvane::grpcclient
