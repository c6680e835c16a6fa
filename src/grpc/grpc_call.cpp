// The entry of libcorvane_grpc.so: one unary or server-streaming call described by a
// CallRequest, reported through CallHooks. The main library loads this file's library on
// the first gRPC request and calls corvane_grpc_call.
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/json_util.h>
#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>

#include <mutex>

#include "grpc/call_abi.h"
#include "grpc/cancel_state.h"
#include "grpc/generic_call.h"
#include "grpc/proto_source.h"
#include "grpc/reflection_source.h"
#include "grpc/status_names.h"

namespace corvane::grpcclient {
namespace {

namespace pb = google::protobuf;

constexpr int kMaxMessageBytes = 1048576;
constexpr size_t kMaxJsonBytes = 1048576;

// The libraries' own log lines would land on the command line's standard error; every
// failure reaches the user through the result instead.
void SilenceLibraryLogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    gpr_set_log_function([](gpr_log_func_args*) {});
    pb::SetLogHandler([](pb::LogLevel, const char*, int, const std::string&) {});
  });
}

bool ContextEnded(const CallRequest& request, const CancelState& cancel, CallError& error) {
  if (cancel.cancelled()) {
    error = {"context canceled", "", true};
  } else if (request.deadline != std::chrono::system_clock::time_point::max() &&
             std::chrono::system_clock::now() >= request.deadline) {
    error = {"context deadline exceeded", "", true};
  } else {
    return false;
  }
  return true;
}

// A channel that is ready, waiting until it is or the caller's context ends.
std::shared_ptr<grpc::Channel> Connect(const CallRequest& request, const CancelState& cancel, CallError& error) {
  grpc::ChannelArguments arguments;
  arguments.SetMaxReceiveMessageSize(kMaxMessageBytes);
  arguments.SetMaxSendMessageSize(kMaxMessageBytes);
  // TLS 1.2 at least is the library's own floor; the server name is the host without port.
  auto credentials =
      request.tls ? grpc::SslCredentials(grpc::SslCredentialsOptions()) : grpc::InsecureChannelCredentials();
  std::shared_ptr<grpc::Channel> channel = grpc::CreateCustomChannel(request.target, credentials, arguments);
  grpc_connectivity_state state = channel->GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (ContextEnded(request, cancel, error)) return nullptr;
    // Short waits, so that a cancelled job stops connecting at once.
    auto until = std::min(request.deadline, std::chrono::system_clock::now() + std::chrono::milliseconds(50));
    channel->WaitForStateChange(state, until);
    state = channel->GetState(true);
  }
  return channel;
}

// Keeps the first complaint of a pool built from reflection answers.
class FirstPoolError final : public pb::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element, const pb::Message*, ErrorLocation,
                const std::string& message) override {
    if (first.empty()) first = filename + ": " + message;
  }
  std::string first;
};

void Fail(CallError& error, std::string message, std::string cause = "") {
  error.message = std::move(message);
  error.cause = std::move(cause);
}

// Tracks a call's context for cancellation for as long as the call runs.
class TrackedContext {
 public:
  TrackedContext(const CallRequest& request, CancelState& cancel) : cancel_(cancel) {
    PrepareContext(context, request);
    cancel_.Track(&context);
  }
  ~TrackedContext() { cancel_.Forget(&context); }
  grpc::ClientContext context;

 private:
  CancelState& cancel_;
};

// Receives the response messages as JSON; the first failure is remembered and stops the call.
struct Receiver {
  const pb::Message* prototype;
  CallHooks& hooks;
  std::string failure;
  bool stoppedBySink = false;

  // False to stop reading.
  bool Take(const std::string& bytes) {
    std::unique_ptr<pb::Message> message(prototype->New());
    std::string json;
    pb::util::JsonPrintOptions options;
    options.always_print_primitive_fields = true;
    if (!message->ParseFromString(bytes)) {
      failure = "gRPC 응답 메시지를 해석하지 못했습니다";
    } else if (auto printed = pb::util::MessageToJsonString(*message, &json, options); !printed.ok()) {
      failure = "gRPC 응답 메시지를 해석하지 못했습니다: " + std::string(printed.message());
    } else if (json.size() > kMaxJsonBytes) {
      failure = "gRPC 응답 메시지는 최대 1MB입니다";
    } else if (!hooks.Message(json)) {
      stoppedBySink = true;
    }
    return failure.empty() && !stoppedBySink;
  }
};

void Perform(const CallRequest& request, CallHooks& hooks, CancelState& cancel, CallError& error) {
  ParsedProtos protos;
  if (!request.protoFiles.empty() && !ParseProtos(request.directory, request.protoFiles, cancel, protos, error)) return;
  if (ContextEnded(request, cancel, error)) return;
  std::shared_ptr<grpc::Channel> channel = Connect(request, cancel, error);
  if (!channel) return;

  // The reflection client and its pool live until the call ends: formatting a message may
  // still ask for files.
  std::unique_ptr<ReflectionDatabase> reflection;
  FirstPoolError poolErrors;
  std::unique_ptr<pb::DescriptorPool> reflectedPool;
  const pb::DescriptorPool* pool = nullptr;
  if (protos.importer) {
    pool = protos.pool();
  } else {
    reflection = std::make_unique<ReflectionDatabase>(channel, request, cancel);
    reflectedPool = std::make_unique<pb::DescriptorPool>(reflection.get(), &poolErrors);
    pool = reflectedPool.get();
  }

  size_t slash = request.method.find('/');
  std::string serviceName = request.method.substr(0, slash);
  std::string methodName = request.method.substr(slash + 1);
  if (pool->FindFileContainingSymbol(serviceName) == nullptr) {
    if (ContextEnded(request, cancel, error)) return;
    std::string cause = poolErrors.first;
    if (cause.empty() && reflection) cause = reflection->lastError();
    if (cause.empty()) cause = "Symbol not found: " + serviceName;
    return Fail(error, "gRPC 서비스 정보를 읽지 못했습니다: " + cause, cause);
  }
  const pb::ServiceDescriptor* service = pool->FindServiceByName(serviceName);
  if (service == nullptr) return Fail(error, "선택한 gRPC 서비스가 없습니다");
  const pb::MethodDescriptor* method = service->FindMethodByName(methodName);
  if (method == nullptr) return Fail(error, "선택한 gRPC 메서드가 없습니다");
  if (method->client_streaming()) return Fail(error, "클라이언트·양방향 gRPC 스트리밍은 아직 지원하지 않습니다");

  pb::DynamicMessageFactory factory(pool);
  std::unique_ptr<pb::Message> input(factory.GetPrototype(method->input_type())->New());
  pb::util::JsonParseOptions parseOptions;
  parseOptions.ignore_unknown_fields = false;
  if (auto parsed = pb::util::JsonStringToMessage(request.message, input.get(), parseOptions); !parsed.ok()) {
    std::string cause(parsed.message());
    return Fail(error, "gRPC 요청 메시지를 읽지 못했습니다: " + cause, cause);
  }
  Receiver receiver{factory.GetPrototype(method->output_type()), hooks, "", false};

  hooks.Opened(request.method);
  TrackedContext tracked(request, cancel);
  grpc::GenericStub stub(channel);
  GenericCall call(stub, tracked.context, "/" + request.method);
  // A failed write shows in the status below.
  call.Write(input->SerializeAsString(), true);
  if (call.ReadInitialMetadata()) hooks.Metadata(CopyMetadata(tracked.context.GetServerInitialMetadata()), false);
  std::string bytes;
  while (call.Read(bytes) && receiver.Take(bytes)) {
  }
  if (!receiver.failure.empty() || receiver.stoppedBySink) tracked.context.TryCancel();
  grpc::Status status = call.Finish();
  hooks.StatusReceived(status.error_code(), StatusCodeName(status.error_code()));
  hooks.Metadata(CopyMetadata(tracked.context.GetServerTrailingMetadata()), true);

  if (!receiver.failure.empty()) return Fail(error, receiver.failure);
  if (receiver.stoppedBySink) return;
  if (status.ok()) return hooks.Completed();
  if (ContextEnded(request, cancel, error)) return;
  // An empty status message leaves the result without an error; its status tells.
  Fail(error, status.error_message());
}

}  // namespace
}  // namespace corvane::grpcclient

extern "C" __attribute__((visibility("default"))) void corvane_grpc_call(
    const corvane::grpcclient::CallRequest& request, corvane::grpcclient::CallHooks& hooks,
    corvane::grpcclient::CallError& error) {
  using namespace corvane::grpcclient;
  SilenceLibraryLogs();
  // The canceller may run after this call returned (the context ends later); it holds the
  // state it needs.
  auto cancel = std::make_shared<CancelState>();
  hooks.SetCanceller([cancel] { cancel->Cancel(); });
  try {
    Perform(request, hooks, *cancel, error);
  } catch (const std::exception& e) {
    error = {std::string("gRPC 호출에 실패했습니다: ") + e.what(), "", false};
  }
  hooks.SetCanceller(nullptr);
}
