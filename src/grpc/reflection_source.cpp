/*
 * Supplies file descriptions to a DescriptorPool by asking the server's reflection service over
 * one stream. Protocols is built once per process: it takes the v1alpha reflection file from
 * protobuf's generated pool, copies it under the v1 package and builds both into its own pool,
 * recording each version's method path and request and response types. ReflectionDatabase sends
 * questions through a lazily opened Stream, falls back from v1 to v1alpha once when the server
 * answers UNIMPLEMENTED, and stores every file of each answer in files_ under count and byte
 * limits. Lookups by name are served from files_ when possible; lookups by symbol always ask the
 * server.
 */
#include "grpc/reflection_source.h"

#include <google/protobuf/dynamic_message.h>
#include <grpcpp/ext/proto_server_reflection_plugin.h>

#include <array>

namespace corvane::grpcclient {
namespace {

namespace pb = google::protobuf;

// 256 files and 8 MiB of encoded file descriptions per database.
constexpr size_t kMaxFiles = 256;
constexpr size_t kMaxTotalBytes = 8388608;

struct Protocol {
  std::string path;
  const pb::Descriptor* request = nullptr;
  const pb::Descriptor* response = nullptr;
};

void Repackage(pb::DescriptorProto& message, const std::string& from, const std::string& to) {
  for (pb::FieldDescriptorProto& field : *message.mutable_field()) {
    // Only type names starting with the old package prefix are rewritten, so references to other
    // packages keep their names; nested messages are handled by recursion.
    if (field.type_name().starts_with(from)) field.set_type_name(to + field.type_name().substr(from.size()));
  }
  for (pb::DescriptorProto& nested : *message.mutable_nested_type()) Repackage(nested, from, to);
}

// The two reflection protocols share their messages field for field; only the package
// differs. The library carries the older one in its generated pool, so the current one is
// built from a copy under the new package name.
struct Protocols {
  pb::DescriptorPool pool;
  // Declared after pool, so the factory is constructed over a pool that already exists.
  pb::DynamicMessageFactory factory{&pool};
  std::array<Protocol, 2> versions;

  Protocols() {
    // Referencing the plugin makes sure the reflection library, and with it the generated
    // description of its protocol, is linked and loaded.
    volatile auto keep = &grpc::reflection::InitProtoReflectionServerBuilderPlugin;
    (void)keep;
    // Without this file both versions stay empty, and every question fails with the
    // protocol-unavailable message.
    const pb::FileDescriptor* alpha =
        pb::DescriptorPool::generated_pool()->FindFileContainingSymbol("grpc.reflection.v1alpha.ServerReflection");
    if (alpha == nullptr) return;
    pb::FileDescriptorProto older;
    alpha->CopyTo(&older);
    pb::FileDescriptorProto current = older;
    current.set_name("grpc/reflection/v1/reflection.proto");
    current.set_package("grpc.reflection.v1");
    const std::string from = ".grpc.reflection.v1alpha.", to = ".grpc.reflection.v1.";
    for (pb::DescriptorProto& message : *current.mutable_message_type()) Repackage(message, from, to);
    for (pb::ServiceDescriptorProto& service : *current.mutable_service()) {
      for (pb::MethodDescriptorProto& method : *service.mutable_method()) {
        // Method types are rewritten without a prefix check, by cutting from.size() characters and
        // putting the new prefix in front.
        method.set_input_type(to + method.input_type().substr(from.size()));
        method.set_output_type(to + method.output_type().substr(from.size()));
      }
    }
    // Index 0 is v1 and index 1 is v1alpha, matching version_; a failed build leaves that entry
    // and any later one empty.
    const std::array<const pb::FileDescriptorProto*, 2> files = {&current, &older};
    const std::array<std::string, 2> packages = {"grpc.reflection.v1", "grpc.reflection.v1alpha"};
    for (size_t i = 0; i < files.size(); ++i) {
      if (pool.BuildFile(*files[i]) == nullptr) return;
      // For v1 the path is "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo".
      versions[i] = {"/" + packages[i] + ".ServerReflection/ServerReflectionInfo",
                     pool.FindMessageTypeByName(packages[i] + ".ServerReflectionRequest"),
                     pool.FindMessageTypeByName(packages[i] + ".ServerReflectionResponse")};
    }
  }
};

Protocols& ReflectionProtocols() {
  // A function-local static, initialised once on first use even when several threads arrive
  // together.
  static Protocols protocols;
  return protocols;
}

}  // namespace

struct ReflectionDatabase::Stream {
  grpc::ClientContext context;
  CancelState& cancel;
  std::unique_ptr<GenericCall> call;

  Stream(grpc::GenericStub& stub, const std::string& path, const CallRequest& request, CancelState& cancelState)
      : cancel(cancelState) {
    // The context is prepared from the call's request and tracked by the cancel state for as long
    // as the stream lives.
    PrepareContext(context, request);
    cancel.Track(&context);
    call = std::make_unique<GenericCall>(stub, context, path);
  }
  ~Stream() {
    // The call goes first because it uses the context, which is only then forgotten by the cancel
    // state.
    call.reset();
    cancel.Forget(&context);
  }
};

ReflectionDatabase::ReflectionDatabase(std::shared_ptr<grpc::Channel> channel, const CallRequest& request,
                                       CancelState& cancel)
    : stub_(std::move(channel)), request_(request), cancel_(cancel) {}

ReflectionDatabase::~ReflectionDatabase() = default;

std::string ReflectionDatabase::AskOnce(const char* field, const std::string& value, bool& unimplemented) {
  Protocols& protocols = ReflectionProtocols();
  const Protocol& protocol = protocols.versions[version_];
  // A null request type means Protocols could not build this version.
  if (protocol.request == nullptr) {
    lastError_ = "gRPC reflection protocol is not available";
    return "";
  }
  // One stream is opened lazily and reused for every question until it fails.
  if (!stream_) stream_ = std::make_unique<Stream>(stub_, protocol.path, request_, cancel_);

  std::unique_ptr<pb::Message> ask(protocols.factory.GetPrototype(protocol.request)->New());
  ask->GetReflection()->SetString(ask.get(), protocol.request->FindFieldByName(field), value);
  std::string bytes;
  // A failed write or read ends the stream: Finish gives the server's status, and dropping the
  // stream makes the next question open a new one.
  if (!stream_->call->Write(ask->SerializeAsString(), false) || !stream_->call->Read(bytes)) {
    grpc::Status status = stream_->call->Finish();
    stream_.reset();
    // UNIMPLEMENTED is the signal Ask uses to retry with the older protocol.
    unimplemented = status.error_code() == grpc::StatusCode::UNIMPLEMENTED;
    lastError_ = status.error_message().empty() ? "gRPC reflection stream ended" : status.error_message();
    return "";
  }

  std::unique_ptr<pb::Message> answer(protocols.factory.GetPrototype(protocol.response)->New());
  if (!answer->ParseFromString(bytes)) {
    lastError_ = "gRPC reflection answer could not be read";
    return "";
  }
  const pb::Reflection* reflection = answer->GetReflection();
  const pb::FieldDescriptor* refused = protocol.response->FindFieldByName("error_response");
  // A refusal carries its own message text, which is used when it is not empty.
  if (reflection->HasField(*answer, refused)) {
    const pb::Message& error = reflection->GetMessage(*answer, refused);
    lastError_ = error.GetReflection()->GetString(error, refused->message_type()->FindFieldByName("error_message"));
    if (lastError_.empty()) lastError_ = "gRPC reflection refused " + value;
    return "";
  }
  const pb::FieldDescriptor* filesField = protocol.response->FindFieldByName("file_descriptor_response");
  if (!reflection->HasField(*answer, filesField)) {
    lastError_ = "gRPC reflection answer holds no files";
    return "";
  }
  const pb::Message& fileAnswer = reflection->GetMessage(*answer, filesField);
  const pb::FieldDescriptor* protos = filesField->message_type()->FindFieldByName("file_descriptor_proto");
  const pb::Reflection* fileReflection = fileAnswer.GetReflection();
  std::string first;
  for (int i = 0; i < fileReflection->FieldSize(fileAnswer, protos); ++i) {
    std::string encoded = fileReflection->GetRepeatedString(fileAnswer, protos, i);
    // Limits are checked per file before parsing; files already stored from this answer are kept.
    if (files_.size() >= kMaxFiles || bytes_ + encoded.size() > kMaxTotalBytes) {
      lastError_ = "proto 가져오기 용량을 초과했습니다";
      return "";
    }
    pb::FileDescriptorProto file;
    if (!file.ParseFromString(encoded) || file.name().empty()) {
      lastError_ = "gRPC reflection answer holds a file that could not be read";
      return "";
    }
    // The first file named becomes the result; the others stay in files_ for later lookups by
    // name.
    if (first.empty()) first = file.name();
    bytes_ += encoded.size();
    // emplace keeps an entry already stored under the same name.
    files_.emplace(file.name(), std::move(file));
  }
  if (first.empty()) lastError_ = "gRPC reflection answer holds no files";
  return first;
}

std::string ReflectionDatabase::Ask(const char* field, const std::string& value) {
  lastError_.clear();
  if (cancel_.cancelled()) {
    lastError_ = "context canceled";
    return "";
  }
  bool unimplemented = false;
  std::string name = AskOnce(field, value, unimplemented);
  // The fallback happens once per database; afterwards version_ stays 1 for every question.
  if (name.empty() && unimplemented && version_ == 0) {
    version_ = 1;  // a server that only speaks the older protocol
    unimplemented = false;
    name = AskOnce(field, value, unimplemented);
  }
  return name;
}

bool ReflectionDatabase::FindFileByName(const std::string& filename, pb::FileDescriptorProto* output) {
  auto known = files_.find(filename);
  if (known == files_.end()) {
    // Ask stores every file of the answer, so the file is looked up again instead of trusting the
    // first name returned.
    if (Ask("file_by_filename", filename).empty()) return false;
    known = files_.find(filename);
    if (known == files_.end()) {
      lastError_ = "gRPC reflection answered another file than " + filename;
      return false;
    }
  }
  *output = known->second;
  return true;
}

bool ReflectionDatabase::FindFileContainingSymbol(const std::string& symbol, pb::FileDescriptorProto* output) {
  std::string name = Ask("file_containing_symbol", symbol);
  if (name.empty()) return false;
  *output = files_.at(name);
  return true;
}

}  // namespace corvane::grpcclient
