// Where a .proto file named by a request or by an import may come from: a relative path
// inside the workspace's protos folder, with no way out of it and no other file kind.
//
// Thread-safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace corvane::grpcclient {

struct ProtoPath {
  std::string relative;  // "/"-separated, relative to the protos folder
  std::string error;     // the refusal, when not empty
};

// Makes `path` relative to `protosFolder` (an absolute path without a trailing "/"). A leading
// "protos/" is dropped only when `listed` (the request's own list, not the parser's imports).
ProtoPath ProtoRelative(std::string_view path, std::string_view protosFolder, bool listed);

}  // namespace corvane::grpcclient
