// gRPC requests: the call itself is made by the gRPC library behind grpcclient::CallGrpc;
// this side hands it the prepared request and records what it reports through the sink.

#include "grpc/loader.h"
#include "protocols/handlers.h"

namespace corvane::protocols {

namespace {

// Turns the gRPC library's callbacks into sink calls; it only forwards, so every limit and every
// scrub is the sink's.
class RecordingSink : public grpcclient::GrpcSink {
 public:
  explicit RecordingSink(EventSink& sink) : sink_(sink) {}

  // The method name becomes the open event's type, which the sink scrubs.
  void Opened(std::string_view method) override { sink_.Emit(NewEvent("open", {}, std::string(method))); }
  void ReceivedMetadata(const grpcclient::HeaderList& metadata, bool trailers) override {
    HeaderMap headers;
    // Repeated metadata names are gathered under one entry with their values in order.
    for (const auto& [name, value] : metadata) headers[name].push_back(value);
    sink_.SetHeaders(headers, trailers);
  }
  bool ReceivedMessage(std::string_view json) override {
    // The sink's answer tells the library whether to keep reading; it is false once a limit is
    // reached.
    return sink_.Emit(NewEvent("message", "received", "json", std::string(json)));
  }
  void ReceivedStatus(int code, std::string_view codeName) override { sink_.SetStatus(code, codeName); }
  void Completed() override {
    // Completion is recorded before the close event, so it stands even when the event bound drops
    // that event.
    sink_.SetComplete();
    sink_.Emit(NewEvent("close", {}, "OK"));
  }
  // Lets the library scrub its own text with the request's privacy rules.
  std::string ScrubText(std::string_view text) override { return sink_.privacy().Text(text); }

 private:
  EventSink& sink_;
};

}  // namespace

// Copies the prepared request into the library's call, flattening headers so that each value is
// its own name and value pair.
Status RunGrpc(const Context& ctx, const Prepared& request, const std::string& directory,
               const std::vector<std::string>& protoFiles, EventSink& sink) {
  grpcclient::GrpcCall call;
  call.url = request.url.String();
  call.method = request.method;
  for (const auto& [name, values] : request.headers) {
    for (const std::string& value : values) call.headers.emplace_back(name, value);
  }
  call.body = request.body;
  call.directory = directory;
  call.protoFiles = protoFiles;
  RecordingSink recording(sink);
  return grpcclient::CallGrpc(ctx, call, recording);
}

}  // namespace corvane::protocols
