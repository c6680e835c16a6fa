// What crosses between the main library and libcorvane_grpc.so: a call described in plain
// standard-library values and the hooks through which the call reports back. Nothing here
// names a protobuf or gRPC type, so the main library never compiles their headers. Both sides
// are built by the same compiler in the same build, so passing these types is safe.
//
// Thread-safety: the call runs on the caller's thread; the hooks are called from that thread,
// except the canceller, which runs on whatever thread ends the caller's context.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::grpcclient {

// Metadata as received or to send: name and value (raw bytes for names ending in "-bin").
using MetadataList = std::vector<std::pair<std::string, std::string>>;

struct CallRequest {
  std::string target;  // host and port as written in the address
  bool tls = false;    // grpcs
  std::string method;  // "package.Service/Method", already checked
  // Descriptor source: the .proto files (paths as listed, relative to the workspace's protos
  // folder) or, when the list is empty, the server's reflection service.
  std::string directory;
  std::vector<std::string> protoFiles;
  MetadataList metadata;  // lower-case names, already checked
  std::string message;    // the request message as JSON
  std::chrono::system_clock::time_point deadline;
};

// A failure: the message shown to the user and, for wrapped failures, the cause's own text.
struct CallError {
  std::string message;
  std::string cause;
  bool contextEnded = false;  // the call stopped because it was cancelled or its deadline passed
};

class CallHooks {
 public:
  virtual ~CallHooks() = default;
  virtual void Opened(const std::string& method) = 0;
  virtual void Metadata(const MetadataList& metadata, bool trailers) = 0;
  // One response message as JSON; false stops the call (a recording limit was reached).
  virtual bool Message(const std::string& json) = 0;
  virtual void StatusReceived(int code, const std::string& codeName) = 0;
  virtual void Completed() = 0;
  // Registers the function that stops the call when the caller's context ends (run at once
  // when it has ended already); an empty function removes it. The function stays callable
  // for the life of the library.
  virtual void SetCanceller(std::function<void()> cancel) = 0;
};

// The one function the library exports: performs the call and fills `error` on failure.
using CallFunction = void (*)(const CallRequest& request, CallHooks& hooks, CallError& error);
inline constexpr const char* kCallSymbol = "corvane_grpc_call";
inline constexpr const char* kLibraryName = "libcorvane_grpc.so";

}  // namespace corvane::grpcclient
