/*
 * Answers one MCP JSON-RPC POST. It decodes the body, rejects malformed requests with 400 and
 * acknowledges notifications with 202. Discovery methods are answered directly, and for tools/call
 * the directory and path arguments are confined to the root before the action runs.
 */
#include "web/http_mcp.h"

#include "web/confine.h"

namespace corvane::web {

namespace {

constexpr std::string_view kServerName = "corvane-web";

void answer(net::Response& res, int status, std::string body) {
  res.status = status;
  res.body = std::move(body);
}

}  // namespace

void ServeHTTPMCP(net::Response& res, const net::Request& req, bool bodyTooLarge, const std::string& root,
                  const ActionFunction& action) {
  RpcMessage message;
  // An oversized body is treated as unparseable without being decoded.
  const RpcDecode decoded = bodyTooLarge ? RpcDecode::kInvalid : DecodeRpcMessage(req.body, message);
  if (decoded == RpcDecode::kInvalid) {
    return answer(res, 400, RpcErrorText("null", kRpcParseError, kRpcInvalidMessage));
  }
  const std::string id = message.id.value_or("null");
  if (decoded == RpcDecode::kTrailingData || message.jsonrpc != "2.0" || message.method.empty()) {
    return answer(res, 400, RpcErrorText(id, kRpcInvalidRequest, kRpcInvalidMessage));
  }
  // A message without an id is a notification: it is accepted with an empty body and never
  // answered.
  if (!message.id) return answer(res, 202, "");

  if (auto discovery = DiscoveryAnswer(message, kServerName, "")) {
    return answer(res, 200, RpcResultText(id, *discovery));
  }
  if (message.method != "tools/call") {
    return answer(res, 200, RpcErrorText(id, kRpcMethodNotFound, "Method not found"));
  }
  ToolCall call;
  if (auto failure = PrepareToolCall(std::move(message.params), call)) {
    return answer(res, 200, RpcErrorText(id, failure->code, failure->message));
  }
  // Empty and non-string values are left as they are; any other value is replaced by its confined
  // absolute path, so the action only sees paths inside the root.
  for (const char* key : {"directory", "path"}) {
    auto value = call.arguments.find(key);
    if (value == call.arguments.end() || !value->is_string() || value->get_ref<const std::string&>().empty()) continue;
    auto confined = InsideRoot(root, value->get<std::string>());
    // A confinement failure becomes a tool error inside a 200 result, not a JSON-RPC error.
    if (!confined.ok()) return answer(res, 200, RpcResultText(id, ToolResult(confined.error())));
    *value = *confined;
  }
  answer(res, 200, RpcResultText(id, ToolResult(action(req.context, call.tool->action, call.arguments))));
}

}  // namespace corvane::web
