// The decoder of JSON-RPC messages that AI agents send over MCP, and what a server makes of
// a decoded message: the discovery answers and the checking of a tool call's arguments. An
// id is echoed as the client wrote it, so every answer built around it must still be one
// JSON object that carries exactly that id.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "base/json_members.h"
#include "require.h"
#include "web/mcp.h"

namespace {

namespace rpc = corvane::web;

// An answer is one JSON object whose id is the request's id.
void RequireAnswerCarries(const std::string& answer, const std::string& idText) {
  const auto decoded = corvane::DecodeJson(answer);
  Require(decoded.ok() && decoded->is_object(), "an answer is not one JSON object", answer);
  const auto id = corvane::DecodeJson(idText);
  Require(id.ok(), "the id kept is not JSON", idText);
  const corvane::Json* echoed = corvane::FindMember(*decoded, "id");
  Require(echoed != nullptr && corvane::JsonEqual(*echoed, *id), "an answer carries another id", answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rpc::RpcMessage message;
  const rpc::RpcDecode decoded = rpc::DecodeRpcMessage(text, message);
  if (decoded == rpc::RpcDecode::kInvalid) return 0;
  const std::string idText = message.id.value_or("null");
  RequireAnswerCarries(rpc::RpcErrorText(idText, rpc::kRpcInvalidRequest, rpc::kRpcInvalidMessage), idText);
  if (std::optional<corvane::Json> answer = rpc::DiscoveryAnswer(message, "corvane", "instructions")) {
    RequireAnswerCarries(rpc::RpcResultText(idText, *answer), idText);
    return 0;
  }
  rpc::ToolCall call;
  if (std::optional<rpc::RpcFailure> failure = rpc::PrepareToolCall(std::move(message.params), call)) {
    RequireAnswerCarries(rpc::RpcErrorText(idText, failure->code, failure->message), idText);
    return 0;
  }
  Require(call.tool != nullptr, "a tool call without its tool", text);
  RequireAnswerCarries(rpc::RpcResultText(idText, rpc::ToolResult(std::move(call.arguments))), idText);
  return 0;
}
