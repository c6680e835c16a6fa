// One call on a channel through GenericStub, with messages as serialized bytes: the user's
// unary or server-streaming call, and the reflection service's stream. Each step waits for
// its completion; cancelling the client context ends a step that waits.
//
// Thread-safety: one thread drives a call; the context may be cancelled from any thread.
#pragma once

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

#include "grpc/call_abi.h"

namespace corvane::grpcclient {

class GenericCall {
 public:
  // Starts the call of `path` ("/package.Service/Method") on the context.
  GenericCall(grpc::GenericStub& stub, grpc::ClientContext& context, const std::string& path);
  ~GenericCall();
  GenericCall(const GenericCall&) = delete;
  GenericCall& operator=(const GenericCall&) = delete;

  bool Write(const std::string& bytes, bool last);
  bool WritesDone();
  bool ReadInitialMetadata();
  bool Read(std::string& bytes);
  // The final status; the call is over afterwards.
  grpc::Status Finish();

 private:
  bool Await();

  grpc::ClientContext& context_;
  grpc::CompletionQueue queue_;
  std::unique_ptr<grpc::GenericClientAsyncReaderWriter> call_;
  bool started_ = false;
  bool finished_ = false;
  grpc::Status status_;
};

// Metadata as received, in the order the transport gives it.
MetadataList CopyMetadata(const std::multimap<grpc::string_ref, grpc::string_ref>& metadata);

// Adds the request's metadata to a context and sets its deadline.
void PrepareContext(grpc::ClientContext& context, const CallRequest& request);

}  // namespace corvane::grpcclient
