/*
 * Turns a gRPC status code into its standard name by indexing a fixed table of seventeen names;
 * any other code is spelt "Code(N)".
 */
#include "grpc/status_names.h"

#include <array>
#include <string_view>

namespace corvane::grpcclient {

std::string StatusCodeName(int code) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "OK",       "Canceled",       "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated"};
  // The sign test runs first, so a negative code never reaches the size_t cast: -1 gives
  // "Code(-1)".
  if (code >= 0 && static_cast<size_t>(code) < kNames.size()) return std::string(kNames[code]);
  return "Code(" + std::to_string(code) + ")";
}

}  // namespace corvane::grpcclient
