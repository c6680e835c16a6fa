/*
 * Runs one gRPC call by loading a separate library on first use and handing it a checked request
 * plus a hooks object. CallGrpc validates the call with CheckCall, fills in the body, proto files
 * and a wall-clock deadline, then asks LoadLibrary for the entry point, which is resolved once
 * under a mutex and published in the atomic loadedCall. SinkHooks passes the library's reports on
 * to the caller's sink and keeps the library's canceller registered with the context while the
 * hooks live. After the call, the CallError the library filled decides the returned Status.
 */
#include "grpc/loader.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "base/encoding.h"
#include "base/headers.h"
#include "grpc/call_abi.h"
#include "grpc/call_checks.h"

namespace corvane::grpcclient {
namespace {

// Written only by LoadLibrary under its mutex and read without the lock elsewhere, so a non-null
// value means the symbol was already resolved.
std::atomic<CallFunction> loadedCall{nullptr};

// The folder of the object this code was linked into (libcorvane.so, or a test program).
std::string OwnFolder() {
  Dl_info info{};
  // dladdr on a function of this object gives the file it was loaded from; if that fails or has no
  // name, the current folder is used.
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return ".";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  // A name without any slash also gives "."; "/usr/lib/libx.so" gives "/usr/lib".
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Loads the library once; it stays loaded for the life of the process.
Result<CallFunction> LoadLibrary() {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  // Checked under the lock, so concurrent first calls resolve the symbol only once and later calls
  // return the stored pointer.
  if (CallFunction call = loadedCall.load()) return call;
  std::string path = OwnFolder() + "/" + kLibraryName;
  // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than in the
  // middle of a call; the handle is never closed.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Error(std::string("gRPC 구성 요소를 불러오지 못했습니다: ") + (why != nullptr ? why : path));
  }
  auto call = reinterpret_cast<CallFunction>(dlsym(handle, kCallSymbol));
  // Nothing is stored on this failure, so the next call tries to load again.
  if (call == nullptr) return Error("gRPC 구성 요소가 올바르지 않습니다: " + path);
  loadedCall.store(call);
  return call;
}

// The library's wall-clock deadline for the context's steady one.
std::chrono::system_clock::time_point WallDeadline(const Context& context) {
  std::optional<Context::Clock::time_point> deadline = context.deadline();
  if (!deadline) return std::chrono::system_clock::time_point::max();
  // Carries the remaining steady time over to the wall clock: with 2 s left, the result is the
  // system time now plus 2 s. A passed deadline gives a negative duration and a wall time already
  // gone.
  auto left = std::chrono::duration_cast<std::chrono::system_clock::duration>(*deadline - Context::Clock::now());
  return std::chrono::system_clock::now() + left;
}

// Passes the library's reports on to the sink, lists metadata and ties cancellation to the
// caller's context.
class SinkHooks final : public CallHooks {
 public:
  SinkHooks(const Context& context, GrpcSink& sink) : context_(context), sink_(sink) {}
  // Removing the registration here keeps the context from calling the canceller after the call has
  // returned.
  ~SinkHooks() override { SetCanceller(nullptr); }

  void Opened(const std::string& method) override { sink_.Opened(method); }
  void Metadata(const MetadataList& metadata, bool trailers) override {
    HeaderList listed;
    listed.reserve(metadata.size());
    for (const auto& [name, value] : metadata) {
      // Binary values are scrubbed as they are, then shown as Base64.
      std::string shown = name.ends_with("-bin") ? Base64Encode(sink_.ScrubText(value)) : value;
      // Names take canonical header form; the order of entries is kept.
      listed.emplace_back(CanonicalHeaderKey(name), std::move(shown));
    }
    sink_.ReceivedMetadata(listed, trailers);
  }
  bool Message(const std::string& json) override { return sink_.ReceivedMessage(json); }
  void StatusReceived(int code, const std::string& codeName) override { sink_.ReceivedStatus(code, codeName); }
  void Completed() override { sink_.Completed(); }
  void SetCanceller(std::function<void()> cancel) override {
    // A new canceller replaces the earlier registration, and a null one only removes it.
    if (callback_) context_.RemoveCallback(*callback_);
    callback_.reset();
    if (cancel) callback_ = context_.OnDone(std::move(cancel));
  }

 private:
  const Context& context_;
  GrpcSink& sink_;
  std::optional<Context::CallbackId> callback_;
};

}  // namespace

bool GrpcLibraryLoaded() { return loadedCall.load() != nullptr; }

Status CallGrpc(const Context& context, const GrpcCall& call, GrpcSink& sink) {
  Result<CallRequest> request = CheckCall(call);
  if (!request.ok()) return request.error();
  request->directory = call.directory;
  request->protoFiles = call.protoFiles;
  // A body made only of whitespace is sent as the empty JSON object.
  request->message = call.body.find_first_not_of(" \t\r\n\f\v") == std::string::npos ? "{}" : call.body;
  request->deadline = WallDeadline(context);

  Result<CallFunction> function = LoadLibrary();
  if (!function.ok()) return function.error();
  CallError failure;
  {
    // The block ends the hooks before the result is examined, so the canceller is unregistered
    // whether or not the call failed.
    SinkHooks hooks(context, sink);
    (*function)(*request, hooks, failure);
  }
  // A failure the library puts down to the ended context becomes the context's own error, but only
  // when the context really is done.
  if (failure.contextEnded && context.done()) return context.err();
  if (failure.message.empty()) return Ok();
  if (failure.cause.empty()) return Error(failure.message);
  // Wrapping keeps both the summary and its cause in the returned error.
  return Error::Wrap(failure.message, Error(failure.cause));
}

}  // namespace corvane::grpcclient
