// The checks a gRPC request passes before anything is loaded or connected: the method's form,
// an address without query and with a path naming the same method, and metadata names.
//
// Thread-safety: pure functions.
#pragma once

#include "base/result.h"
#include "grpc/call_abi.h"
#include "grpc/loader.h"

namespace corvane::grpcclient {

// Fills target, tls, method and metadata of a call request from the prepared call.
Result<CallRequest> CheckCall(const GrpcCall& call);

}  // namespace corvane::grpcclient
