// Unary gRPC calls a second through the loader and libcorvane_grpc.so, each call as a
// request makes it: a fresh channel, the method's description from .proto files or from the
// server's reflection, one call. Run by bench/grpc-unary.js beside @grpc/grpc-js as a client.
//
//   grpc_bench <port> <workspace folder with protos/demo/v1> <calls>
//
// Prints one JSON object: calls a second for each descriptor source.
#include <chrono>
#include <cstdio>
#include <string>

#include "grpc/loader.h"

namespace {

using namespace corvane;
using namespace corvane::grpcclient;

class CountingSink : public GrpcSink {
 public:
  void Opened(std::string_view) override {}
  void ReceivedMetadata(const HeaderList&, bool) override {}
  bool ReceivedMessage(std::string_view) override {
    ++messages;
    return true;
  }
  void ReceivedStatus(int, std::string_view) override {}
  void Completed() override {}
  std::string ScrubText(std::string_view text) override { return std::string(text); }
  long messages = 0;
};

// Calls a second over `calls` calls; a negative figure when a call failed.
double CallsPerSecond(const GrpcCall& call, int calls) {
  CountingSink sink;
  auto once = [&] {
    Context context = Context::WithTimeout(Context::Background(), std::chrono::seconds(30));
    Status status = CallGrpc(context, call, sink);
    if (!status.ok()) std::fprintf(stderr, "call failed: %s\n", status.error().message().c_str());
    return status.ok();
  };
  for (int i = 0; i < 20; ++i) {
    if (!once()) return -1;
  }
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    if (!once()) return -1;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  return calls / took.count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: grpc_bench <port> <workspace folder> <calls>\n");
    return 2;
  }
  GrpcCall call;
  call.url = std::string("grpc://127.0.0.1:") + argv[1];
  call.method = "demo.v1.Greeter/Hello";
  call.body = R"({"name":"bench"})";
  call.directory = argv[2];
  int calls = std::stoi(argv[3]);
  call.protoFiles = {"demo/v1/greeter.proto"};
  double fromFiles = CallsPerSecond(call, calls);
  call.protoFiles.clear();
  double fromReflection = CallsPerSecond(call, calls);
  std::printf("{\"protoFiles\":%.1f,\"reflection\":%.1f}\n", fromFiles, fromReflection);
  return fromFiles > 0 && fromReflection > 0 ? 0 : 1;
}
