// gRPC calls for the streaming protocols. The gRPC stack lives in libcorvane_grpc.so beside
// the main library and is loaded with dlopen on the first call, so that runs, the web service
// and the mock server that never send a gRPC request never pay its start-up cost.
//
// CallGrpc checks the prepared request (method, address, metadata names), then has the
// library find the method's description (.proto files or server reflection), make one unary
// or server-streaming call and report what it receives to the sink as plain text.
//
// Thread-safety: CallGrpc may run on several threads at once; each call's sink is called
// from the calling thread only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace corvane::grpcclient {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct GrpcCall {
  std::string url;                      // the final address: grpc:// or grpcs://, host, port and path
  std::string method;                   // "package.Service/Method", a leading "/" allowed
  HeaderList headers;                   // the prepared headers; each becomes one metadata entry
  std::string body;                     // the request message as JSON; blank sends "{}"
  std::string directory;                // the workspace folder, for protoFiles
  std::vector<std::string> protoFiles;  // empty: ask the server's reflection service
};

// Receives what the call records. Metadata arrives listed: names in canonical header form,
// values of "-bin" names scrubbed with ScrubText and then Base64-encoded.
class GrpcSink {
 public:
  virtual ~GrpcSink() = default;
  virtual void Opened(std::string_view method) = 0;
  virtual void ReceivedMetadata(const HeaderList& metadata, bool trailers) = 0;
  // False stops the call; it then ends without an error (a limit was reached).
  virtual bool ReceivedMessage(std::string_view json) = 0;
  virtual void ReceivedStatus(int code, std::string_view codeName) = 0;
  // The status was OK and the stream ended normally.
  virtual void Completed() = 0;
  // The privacy filter's scrubbing of a text.
  virtual std::string ScrubText(std::string_view text) = 0;
};

// Performs the call under the context (its deadline is the call's deadline; cancelling it
// stops the call). A non-OK status with a message gives that message as the error.
Status CallGrpc(const Context& context, const GrpcCall& call, GrpcSink& sink);

// Whether libcorvane_grpc.so has been loaded into this process.
bool GrpcLibraryLoaded();

}  // namespace corvane::grpcclient
