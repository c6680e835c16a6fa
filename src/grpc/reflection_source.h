// Method descriptions from the server's reflection service: the current protocol
// (grpc.reflection.v1) first, the older one (v1alpha) when the server lacks it. The answers
// feed a descriptor database, so a DescriptorPool over it asks for each file it needs once.
// What one call accepts from the server is bounded like .proto files on disk.
//
// Thread-safety: used by one call on one thread (with the cancel state shared).
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <string>

#include "grpc/call_abi.h"
#include "grpc/cancel_state.h"
#include "grpc/generic_call.h"

namespace corvane::grpcclient {

class ReflectionDatabase final : public google::protobuf::DescriptorDatabase {
 public:
  ReflectionDatabase(std::shared_ptr<grpc::Channel> channel, const CallRequest& request, CancelState& cancel);
  ~ReflectionDatabase() override;

  bool FindFileByName(const std::string& filename, google::protobuf::FileDescriptorProto* output) override;
  bool FindFileContainingSymbol(const std::string& symbol, google::protobuf::FileDescriptorProto* output) override;
  bool FindFileContainingExtension(const std::string& containing_type, int field_number,
                                   google::protobuf::FileDescriptorProto* output) override {
    return false;
  }
  // Why the last lookup failed, empty when it did not.
  const std::string& lastError() const { return lastError_; }

 private:
  struct Stream;
  // Sends one request (field "file_by_filename" or "file_containing_symbol") and keeps the
  // files of the answer; the name of the first file answered, or empty with lastError_ set.
  std::string Ask(const char* field, const std::string& value);
  std::string AskOnce(const char* field, const std::string& value, bool& unimplemented);

  grpc::GenericStub stub_;
  const CallRequest& request_;
  CancelState& cancel_;
  int version_ = 0;  // index into the protocols: v1, then v1alpha
  std::unique_ptr<Stream> stream_;
  std::map<std::string, google::protobuf::FileDescriptorProto> files_;
  size_t bytes_ = 0;
  std::string lastError_;
};

}  // namespace corvane::grpcclient
