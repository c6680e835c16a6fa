// The Model Context Protocol surface that AI agents use: JSON-RPC 2.0 messages, the fixed
// table of tools (each one calls one action of the core), the checking of a tool call's
// arguments against the tool's input schema, and the shape of a tool's result. Both
// transports (standard input and the web service's /mcp) build on what is here; each adds
// how it reaches the core.
//
// Thread-safety: the tool table is built once and then only read; every function is safe
// from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace corvane::web {

// How a server reaches the core: the `Call` of an App, or of something that forwards to one.
using ActionFunction = std::function<Result<Json>(const Context&, const std::string& method, const Json& params)>;

// JSON-RPC error codes.
inline constexpr int kRpcParseError = -32700;
inline constexpr int kRpcInvalidRequest = -32600;
inline constexpr int kRpcMethodNotFound = -32601;
inline constexpr int kRpcInvalidParams = -32602;

inline constexpr std::string_view kRpcInvalidMessage = "Invalid JSON-RPC request";

struct Tool {
  std::string name;
  std::string action;  // the core's action that the tool calls
  std::string description;
  Json inputSchema;  // a JSON Schema object: type, properties, additionalProperties, required
  Json annotations;
};

// The tool table in its fixed order.
const std::vector<Tool>& Tools();
const Tool* FindTool(std::string_view name);

// Checks the arguments object against a tool's input schema: "Missing argument: %s",
// "Unknown argument: %s" or "Invalid argument: %s" naming the first offending argument.
Status ValidateArguments(const Json& schema, const Json& arguments);

// The result of tools/call: the action's result as compact JSON text, or its error's message
// with isError true.
Json ToolResult(const Result<Json>& outcome);

// The protocol version to answer to initialize's params: the client's when it is one this
// server speaks, else the newest.
std::string ProtocolVersion(const Json* params);

// One incoming message. The id is kept as its JSON text, exactly as the client wrote it.
struct RpcMessage {
  std::string jsonrpc;
  std::optional<std::string> id;  // absent for notifications
  std::string method;
  std::optional<Json> params;
};

enum class RpcDecode {
  kOk,
  kInvalid,       // not one JSON value of the message's shape
  kTrailingData,  // a message followed by more than white space; the message is filled in
};
RpcDecode DecodeRpcMessage(std::string_view text, RpcMessage& message);

// An outgoing message as one compact JSON text; idText is the request's raw id or "null".
std::string RpcResultText(std::string_view idText, const Json& result);
std::string RpcErrorText(std::string_view idText, int code, std::string_view message);

// The answer to ping, initialize or tools/list, or nullopt for any other method. The
// instructions are added to initialize's answer when not empty.
std::optional<Json> DiscoveryAnswer(const RpcMessage& message, std::string_view serverName,
                                    std::string_view instructions);

// A decoded tools/call: the tool and its checked arguments.
struct ToolCall {
  const Tool* tool = nullptr;
  Json arguments;
};
struct RpcFailure {
  int code;
  std::string message;
};
// Decodes tools/call params into a tool and its arguments and validates them; on failure the
// JSON-RPC error to answer.
std::optional<RpcFailure> PrepareToolCall(std::optional<Json> params, ToolCall& call);

}  // namespace corvane::web
