#include "command/mcp_stdin.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "web/mcp.h"

namespace corvane::command {

namespace {

constexpr size_t kLineLimit = 41943040;  // 40 MiB
constexpr int kCallSlots = 4;
constexpr std::string_view kServerName = "corvane";
constexpr std::string_view kInstructions =
    "Use local Corvane. Read state before edits. Network sends and Git sync have external effects. App starts on an "
    "actual tool call; discovery does not start it.";

enum class LineRead { kLine, kEnd, kFailed };

// One line without its line feed (and a carriage return before it), read in pieces so that a
// line over the limit is refused before it is held whole.
LineRead readLine(std::istream& in, std::string& line) {
  line.clear();
  static thread_local char piece[65536];
  while (true) {
    int next = in.peek();
    if (next == std::char_traits<char>::eof()) {
      if (in.bad()) return LineRead::kFailed;
      if (line.empty()) return LineRead::kEnd;
      break;
    }
    if (next == '\n') {
      in.get();
      break;
    }
    in.get(piece, sizeof piece, '\n');
    line.append(piece, static_cast<size_t>(in.gcount()));
    if (in.bad()) return LineRead::kFailed;
    if (in.fail() && !in.eof()) in.clear();
    if (line.size() > kLineLimit) return LineRead::kFailed;
  }
  if (line.ends_with('\r')) line.pop_back();
  return LineRead::kLine;
}

// What the reading loop shares with the call threads; kept alive by whichever ends last.
struct Session {
  std::ostream& out;
  std::mutex outMu;
  std::mutex mu;
  std::condition_variable idle;
  std::map<std::string, Context> active;  // raw id text -> the call's context; one per slot taken
  int running = 0;                        // call tasks that have not yet written their answer

  explicit Session(std::ostream& stream) : out(stream) {}

  void write(const std::string& text) {
    std::lock_guard lock(outMu);
    out << text << '\n';
    out.flush();
  }
};

// The slot and the id are given back before the answer is written, so a client that reads
// the answer may reuse both at once; the task counts as running until the answer is out.
void runCall(const std::shared_ptr<Session>& session, const McpBackend& backend, const Context& callCtx,
             const std::string& id, web::ToolCall call) {
  Result<Json> ready = backend.ensure(callCtx);
  Result<Json> outcome =
      ready.ok() ? backend.request(callCtx, call.tool->action, call.arguments) : Result<Json>(ready.error());
  callCtx.Cancel();
  {
    std::lock_guard lock(session->mu);
    session->active.erase(id);
  }
  session->write(web::RpcResultText(id, web::ToolResult(outcome)));
  std::lock_guard lock(session->mu);
  --session->running;
  session->idle.notify_all();
}

}  // namespace

int ServeMCP(const Context& ctx, std::istream& in, std::ostream& out, const McpBackend& backend) {
  const Context serving = Context::WithCancel(ctx);
  auto session = std::make_shared<Session>(out);
  std::string line;
  LineRead read = LineRead::kEnd;
  while (!serving.done() && (read = readLine(in, line)) == LineRead::kLine) {
    web::RpcMessage message;
    if (web::DecodeRpcMessage(line, message) != web::RpcDecode::kOk || message.jsonrpc != "2.0" ||
        message.method.empty()) {
      session->write(web::RpcErrorText("null", web::kRpcParseError, web::kRpcInvalidMessage));
      continue;
    }
    if (message.method == "notifications/cancelled") {
      const Json* requestId = message.params && message.params->is_object() && message.params->contains("requestId")
                                  ? &(*message.params)["requestId"]
                                  : nullptr;
      if (requestId == nullptr) continue;
      std::lock_guard lock(session->mu);
      if (auto call = session->active.find(EncodeJson(*requestId)); call != session->active.end()) {
        call->second.Cancel();
      }
      continue;
    }
    if (!message.id) continue;
    const std::string id = *message.id;
    if (auto discovery = web::DiscoveryAnswer(message, kServerName, kInstructions)) {
      session->write(web::RpcResultText(id, *discovery));
      continue;
    }
    if (message.method != "tools/call") {
      session->write(web::RpcErrorText(id, web::kRpcMethodNotFound, "Method not found"));
      continue;
    }
    web::ToolCall call;
    if (auto refused = web::PrepareToolCall(std::move(message.params), call)) {
      session->write(web::RpcErrorText(id, refused->code, refused->message));
      continue;
    }
    Context callCtx = Context::WithCancel(serving);
    {
      std::lock_guard lock(session->mu);
      if (session->active.size() >= kCallSlots) {
        session->write(web::RpcErrorText(id, -32000, "Too many active tool calls"));
        continue;
      }
      if (session->active.contains(id)) {
        session->write(web::RpcErrorText(id, web::kRpcInvalidRequest, "Duplicate active request ID"));
        continue;
      }
      session->active.emplace(id, callCtx);
      ++session->running;
    }
    std::thread(runCall, session, backend, callCtx, id, std::move(call)).detach();
  }

  // End of input: running calls are cancelled, and still answer, before the server ends.
  serving.Cancel();
  {
    std::unique_lock lock(session->mu);
    session->idle.wait(lock, [&] { return session->running == 0; });
  }
  if (read == LineRead::kFailed && !ctx.done()) {
    session->write(web::RpcErrorText("null", web::kRpcParseError, "Input limit or read failure"));
    return 1;
  }
  return 0;
}

}  // namespace corvane::command
