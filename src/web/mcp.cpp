/*
 * Builds the fixed MCP tool table and handles the protocol's plumbing: decoding a JSON-RPC message
 * while keeping its id text, validating a tool call's arguments against the tool's generated
 * schema, and writing results and errors as JSON text. Tools() builds the table on first use, and
 * FindTool, the cached tools/list answer and PrepareToolCall all read from it. A transport calls
 * DecodeRpcMessage, then DiscoveryAnswer, then PrepareToolCall, and wraps the action's outcome
 * with ToolResult and RpcResultText.
 */
#include "web/mcp.h"

#include "base/ascii.h"
#include "base/json_members.h"
#include "base/version.h"

namespace corvane::web {

namespace {

// One schema property: a JSON type name that hasType understands, and whether the schema lists it
// as required.
struct Property {
  const char* name;
  const char* type;
  bool required = false;
};

// Every schema sets additionalProperties to false, and ValidateArguments rejects undeclared names.
// The required list appears only when some property needs it, so api_get_state's schema has none.
Tool makeTool(const char* name, const char* action, const char* description, std::initializer_list<Property> properties,
              bool readOnly, bool openWorld = false) {
  Json props = Json::object();
  Json required = Json::array();
  for (const Property& p : properties) {
    props[p.name] = Json{{"type", p.type}};
    if (p.required) required.push_back(p.name);
  }
  Json schema{{"type", "object"}, {"properties", std::move(props)}, {"additionalProperties", false}};
  if (!required.empty()) schema["required"] = std::move(required);
  Json annotations{{"readOnlyHint", readOnly}};
  if (openWorld) annotations["openWorldHint"] = true;
  return Tool{name, action, description, std::move(schema), std::move(annotations)};
}

// The order here is the order of tools/list and of Tools(), so api_dispatch sits at position 1.
std::vector<Tool> buildTools() {
  return {
      makeTool("api_get_state", "get_state", "Read the active API workspace and app state.", {}, true),
      makeTool("api_dispatch", "dispatch",
               "Edit the workspace with a validated command; read state first for revision.",
               {{"command", "object", true}, {"expectedRevision", "number"}}, false),
      makeTool("api_send_request", "start_request", "Start a request; inspect its returned job ID with api_get_job.",
               {{"requestId", "string", true}, {"environmentId", "string"}, {"iterations", "number"}}, false, true),
      makeTool("api_run_collection", "start_collection",
               "Start a collection run using local secrets and run-local extracted variables.",
               {{"environmentId", "string"}, {"iterations", "number"}, {"stopOnFailure", "boolean"}}, false, true),
      makeTool("api_get_job", "get_job", "Read progress, results and test failures for a job.",
               {{"id", "string", true}}, true),
      makeTool("api_cancel_job", "cancel_job", "Cancel a running request or collection job.", {{"id", "string", true}},
               false),
      makeTool("api_git_status", "git_status",
               "Read the workspace data repository status, separate from app distribution Git.", {}, true),
      makeTool("api_git_sync", "git_sync",
               "Synchronize the configured workspace data repository; conflicts are preserved.",
               {{"message", "string"}}, false, true),
      makeTool("api_open_workspace", "open_workspace",
               "Open a local workspace folder. Save dirty work before switching.",
               {{"directory", "string", true}, {"discardChanges", "boolean"}}, false),
      makeTool("api_save_workspace", "save_workspace",
               "Save editable portable workspace files to the current or selected folder.", {{"directory", "string"}},
               false),
      makeTool("api_export_docs", "export_docs", "Export a new static Swagger UI documentation folder.",
               {{"directory", "string", true}}, false),
      makeTool("api_start_mock", "start_mock", "Start immutable saved-response examples on loopback.",
               {{"port", "number"}}, false),
      makeTool("api_stop_mock", "stop_mock", "Stop the running mock server.", {}, false),
  };
}

// The JSON form of the table, as tools/list answers it.
const Json& toolsListAnswer() {
  // Built once on the first call from the same table, so every tools/list reuses one JSON value;
  // C++ static local rules run this initializer once even under concurrent first calls.
  static const Json answer = [] {
    Json list = Json::array();
    for (const Tool& t : Tools()) {
      list.push_back({{"name", t.name},
                      {"description", t.description},
                      {"inputSchema", t.inputSchema},
                      {"annotations", t.annotations}});
    }
    return Json{{"tools", std::move(list)}};
  }();
  return answer;
}

// Maps a schema type name to a JSON check. An unknown type name matches nothing, so its argument
// is rejected. "number" accepts integers and fractions alike, such as 2.5.
bool hasType(const Json& value, std::string_view type) {
  if (type == "number") return value.is_number();
  if (type == "object") return value.is_object();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  return false;
}

// The versions ProtocolVersion echoes back when asked for; any other request gets
// kLatestProtocolVersion.
constexpr const char* kProtocolVersions[] = {"2024-10-07", "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
constexpr const char* kLatestProtocolVersion = "2025-11-25";

// ---- message decoding ----

size_t skipSpace(std::string_view text, size_t at) {
  while (at < text.size() && IsJsonSpace(text[at])) ++at;
  return at;
}

// Wraps a literal's text as a binary JSON value; rawIdText's second decode uses it so that a
// number keeps its written form.
Json keepLiteral(std::string_view literal) {
  return Json::binary(Json::binary_t::container_type(literal.begin(), literal.end()));
}

// The id's text as written: numbers are read again with their literal kept, so an id such as
// 1.50 or 12345678901234567890 comes back unchanged.
std::string rawIdText(std::string_view value, const Json& id) {
  // Values that are not numbers re-encode without loss, so only numbers need the second decode.
  if (!id.is_number()) return EncodeJson(id);
  auto literal = DecodeJson(value, keepLiteral);
  if (literal.ok()) {
    // Only the top-level id is read. On any failure the code falls back to the re-encoded value,
    // which may differ from the text as written.
    if (const Json* raw = FindMember(*literal, "id"); raw != nullptr && raw->is_binary()) {
      const auto& bytes = raw->get_binary();
      return std::string(bytes.begin(), bytes.end());
    }
  }
  return EncodeJson(id);
}

// A member that must be a string when present; null reads as absent.
bool readString(const Json& object, const char* key, std::string& into) {
  const Json* member = FindMember(object, key);
  // A missing or null member leaves `into` unchanged and counts as valid; a number or an array
  // fails.
  if (member == nullptr || member->is_null()) return true;
  if (!member->is_string()) return false;
  into = member->get<std::string>();
  return true;
}

}  // namespace

const std::vector<Tool>& Tools() {
  // Built on the first call and kept for the program's life, so the Tool pointers that FindTool
  // returns stay valid.
  static const std::vector<Tool> table = buildTools();
  return table;
}

const Tool* FindTool(std::string_view name) {
  for (const Tool& t : Tools()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

Status ValidateArguments(const Json& schema, const Json& arguments) {
  // Required names are checked first, so {} for api_get_job reports "Missing argument: id" before
  // anything else.
  for (const Json& name : ArrayMember(schema, "required")) {
    if (name.is_string() && FindMember(arguments, name.get<std::string>()) == nullptr) {
      return Error("Missing argument: " + name.get<std::string>());
    }
  }
  const Json properties = ObjectMember(schema, "properties");
  // Each given argument must then be a declared property with the declared type. Null matches no
  // type, so {"id":null} is reported as Invalid, not as Missing.
  for (const auto& [name, value] : arguments.items()) {
    const Json* property = FindMember(properties, name);
    if (property == nullptr) return Error("Unknown argument: " + name);
    if (!hasType(value, StringMember(*property, "type"))) return Error("Invalid argument: " + name);
  }
  return Ok();
}

Json ToolResult(const Result<Json>& outcome) {
  // A success is encoded compactly as text inside the content item, not as a structured value.
  const std::string text = outcome.ok() ? EncodeJson(*outcome) : outcome.error().message();
  Json result{{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
  if (!outcome.ok()) result["isError"] = true;
  return result;
}

std::string ProtocolVersion(const Json* params) {
  // Anything that is not exactly a known version string gets the newest version, for example
  // 20250618 given as a number.
  const std::string asked = params != nullptr ? StringMember(*params, "protocolVersion") : "";
  for (const char* known : kProtocolVersions) {
    if (asked == known) return asked;
  }
  return kLatestProtocolVersion;
}

RpcDecode DecodeRpcMessage(std::string_view text, RpcMessage& message) {
  // Resets first so that a reused message keeps nothing from an earlier decode.
  message = RpcMessage{};
  // The first value; one that never closes runs to the end, and a lone structural character
  // is taken as the value, so that decoding refuses either.
  const size_t start = skipSpace(text, 0);
  // Only the first value is decoded. For "{...} x", end stops after the closing brace, and the
  // final check judges the rest as trailing data.
  size_t end = EndOfFirstJsonValue(text, start).value_or(text.size());
  if (end == start && start < text.size()) ++end;
  // The slice starts at offset 0, so it keeps any leading spaces; rawIdText decodes this same
  // slice a second time.
  const std::string_view value = text.substr(0, end);
  auto decoded = DecodeJson(value);
  if (!decoded.ok()) return RpcDecode::kInvalid;
  Json& body = *decoded;
  // null decodes into an empty message, as it would into any record.
  if (!body.is_null()) {
    if (!body.is_object()) return RpcDecode::kInvalid;
    if (!readString(body, "jsonrpc", message.jsonrpc) || !readString(body, "method", message.method)) {
      return RpcDecode::kInvalid;
    }
    // The id is stored as text, so a null id becomes "null" and an object id keeps its members.
    if (const Json* id = FindMember(body, "id")) message.id = rawIdText(value, *id);
    // Moved, not copied: copying a client's tree recurses as deep as it nests.
    if (auto params = body.find("params"); params != body.end()) message.params = std::move(*params);
  }
  // The message stays filled in on kTrailingData, so the caller can still answer with its id.
  return skipSpace(text, end) < text.size() ? RpcDecode::kTrailingData : RpcDecode::kOk;
}

std::string RpcResultText(std::string_view idText, const Json& result) {
  // The id is inserted raw rather than encoded, so 1.50 stays 1.50; the keys are written in
  // alphabetical order.
  std::string text = "{\"id\":";
  text += idText;
  text += ",\"jsonrpc\":\"2.0\",\"result\":";
  text += EncodeJson(result);
  text += '}';
  return text;
}

std::string RpcErrorText(std::string_view idText, int code, std::string_view message) {
  // The same raw id insertion: the caller must pass valid JSON text such as "null", because
  // nothing here checks it.
  std::string text = "{\"error\":";
  text += EncodeJson(Json{{"code", code}, {"message", message}});
  text += ",\"id\":";
  text += idText;
  text += ",\"jsonrpc\":\"2.0\"}";
  return text;
}

std::optional<Json> DiscoveryAnswer(const RpcMessage& message, std::string_view serverName,
                                    std::string_view instructions) {
  if (message.method == "ping") return Json::object();
  if (message.method == "tools/list") return toolsListAnswer();
  if (message.method != "initialize") return std::nullopt;
  // initialize echoes a known protocol version and reports a fixed tool list with listChanged set
  // to false.
  Json answer{{"protocolVersion", ProtocolVersion(message.params ? &*message.params : nullptr)},
              {"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"serverInfo", {{"name", serverName}, {"version", kVersion}}}};
  if (!instructions.empty()) answer["instructions"] = instructions;
  return answer;
}

std::optional<RpcFailure> PrepareToolCall(std::optional<Json> params, ToolCall& call) {
  const RpcFailure undecodable{kRpcInvalidParams, "Invalid tool arguments"};
  // Absent params do not decode; null decodes into an empty call, which names no tool.
  if (!params || !(params->is_object() || params->is_null())) return undecodable;
  std::string name;
  if (!readString(*params, "name", name)) return undecodable;
  Json arguments = Json::object();
  if (params->is_object()) {
    // An "arguments" value of null is treated as absent and leaves an empty object; an array
    // fails.
    if (auto given = params->find("arguments"); given != params->end() && !given->is_null()) {
      if (!given->is_object()) return undecodable;
      arguments = std::move(*given);
    }
  }
  call.tool = FindTool(name);
  // Unknown names fail here before any validation, including the empty name that null params
  // produce.
  if (call.tool == nullptr) return RpcFailure{kRpcInvalidParams, "Unknown tool"};
  if (Status valid = ValidateArguments(call.tool->inputSchema, arguments); !valid.ok()) {
    return RpcFailure{kRpcInvalidParams, valid.error().message()};
  }
  // Arguments move into call only after validation passes; on failure, call.tool may already be
  // set.
  call.arguments = std::move(arguments);
  return std::nullopt;
}

}  // namespace corvane::web
