/*
 * Drives one generic gRPC call step by step on its own completion queue. Each operation is queued
 * with this object as its tag, and Await blocks for the queue's next event, so only one operation
 * is ever pending. Every step after the constructor returns false if starting failed. The
 * destructor cancels and finishes a call that is still open, then shuts the queue down and drains
 * it.
 */
#include "grpc/generic_call.h"

namespace corvane::grpcclient {

GenericCall::GenericCall(grpc::GenericStub& stub, grpc::ClientContext& context, const std::string& path)
    : context_(context) {
  call_ = stub.PrepareCall(&context_, path, &queue_);
  call_->StartCall(this);
  // False when the start fails, for example on a context that is already cancelled; started_ then
  // turns every later step into a plain false.
  started_ = Await();
}

GenericCall::~GenericCall() {
  if (!finished_) {
    context_.TryCancel();
    Finish();
  }
  queue_.Shutdown();
  void* tag = nullptr;
  bool ok = false;
  // Next keeps returning events until every pending one has been taken after Shutdown, and the
  // queue must be drained like this before it is destroyed.
  while (queue_.Next(&tag, &ok)) {
  }
}

bool GenericCall::Await() {
  void* tag = nullptr;
  bool ok = false;
  return queue_.Next(&tag, &ok) && ok;
}

bool GenericCall::Write(const std::string& bytes, bool last) {
  if (!started_) return false;
  grpc::Slice slice(bytes);
  grpc::ByteBuffer buffer(&slice, 1);
  grpc::WriteOptions options;
  if (last) options.set_last_message();
  call_->Write(buffer, options, this);
  return Await();
}

bool GenericCall::WritesDone() {
  if (!started_) return false;
  call_->WritesDone(this);
  return Await();
}

bool GenericCall::ReadInitialMetadata() {
  if (!started_) return false;
  call_->ReadInitialMetadata(this);
  return Await();
}

bool GenericCall::Read(std::string& bytes) {
  if (!started_) return false;
  grpc::ByteBuffer buffer;
  call_->Read(&buffer, this);
  if (!Await()) return false;
  std::vector<grpc::Slice> slices;
  bytes.clear();
  // A ByteBuffer may hold several slices; they are joined in order into bytes.
  if (!buffer.Dump(&slices).ok()) return false;
  for (const grpc::Slice& slice : slices) bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  return true;
}

grpc::Status GenericCall::Finish() {
  if (finished_) return status_;
  finished_ = true;
  call_->Finish(&status_, this);
  Await();
  return status_;
}

MetadataList CopyMetadata(const std::multimap<grpc::string_ref, grpc::string_ref>& metadata) {
  MetadataList list;
  list.reserve(metadata.size());
  for (const auto& [name, value] : metadata) {
    list.emplace_back(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
  }
  return list;
}

void PrepareContext(grpc::ClientContext& context, const CallRequest& request) {
  for (const auto& [name, value] : request.metadata) context.AddMetadata(name, value);
  if (request.deadline != std::chrono::system_clock::time_point::max()) context.set_deadline(request.deadline);
}

}  // namespace corvane::grpcclient
