// The canonical names of gRPC status codes as the gRPC standard writes them (OK, Canceled,
// InvalidArgument, NotFound and so on); "Code(N)" for a code the standard does not name.
//
// Thread-safety: pure function.
#pragma once

#include <string>

namespace corvane::grpcclient {

std::string StatusCodeName(int code);

}  // namespace corvane::grpcclient
