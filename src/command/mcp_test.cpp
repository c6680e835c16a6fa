/*
 * Pins the MCP tool table and the JSON-RPC helpers to exact values: tool order, names, actions,
 * descriptions, schemas and annotations, then argument validation, tool-call preparation, result
 * wrapping, protocol version choice, message decoding, answer text and discovery answers. Each
 * test drives one helper through a case table and compares encoded JSON as text, so any change in
 * key order, wording or escaping fails here. The discovery test builds on the table by checking
 * that tools/list reports every tool in table order.
 */
#include "command/mcp.h"

#include <gtest/gtest.h>

namespace corvane::command {
namespace {

// Rows follow table order, since entries are compared by index; the action is the bridge method a
// tool calls, and in every row it differs from the tool's name.
TEST(Tools, TableHasTheThirteenToolsWithTheirDescriptionsAndActions) {
  struct Row {
    const char *name, *action, *description;
  } rows[] = {
      {"api_get_state", "get_state", "Read the active API workspace and app state."},
      {"api_dispatch", "dispatch", "Edit the workspace with a validated command; read state first for revision."},
      {"api_send_request", "start_request", "Start a request; inspect its returned job ID with api_get_job."},
      {"api_run_collection", "start_collection",
       "Start a collection run using local secrets and run-local extracted variables."},
      {"api_get_job", "get_job", "Read progress, results and test failures for a job."},
      {"api_cancel_job", "cancel_job", "Cancel a running request or collection job."},
      {"api_git_status", "git_status",
       "Read the workspace data repository status, separate from app distribution Git."},
      {"api_git_sync", "git_sync", "Synchronize the configured workspace data repository; conflicts are preserved."},
      {"api_open_workspace", "open_workspace", "Open a local workspace folder. Save dirty work before switching."},
      {"api_save_workspace", "save_workspace",
       "Save editable portable workspace files to the current or selected folder."},
      {"api_export_docs", "export_docs", "Export a new static Swagger UI documentation folder."},
      {"api_start_mock", "start_mock", "Start immutable saved-response examples on loopback."},
      {"api_stop_mock", "stop_mock", "Stop the running mock server."},
  };
  // ASSERT stops the test when the counts differ, so the index loop below never reads past either
  // array.
  ASSERT_EQ(tools().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Tool& t = tools()[i];
    EXPECT_EQ(t.name, rows[i].name);
    EXPECT_EQ(t.action, rows[i].action) << t.name;
    EXPECT_EQ(t.description, rows[i].description) << t.name;
    // Every schema is an object that refuses properties it does not list.
    EXPECT_EQ(t.inputSchema["type"], "object") << t.name;
    EXPECT_EQ(t.inputSchema["additionalProperties"], false) << t.name;
    // findTool returns the address of the table entry itself, so the pointer compares equal with
    // &t.
    EXPECT_EQ(findTool(t.name), &t);
  }
  // Lookup is by exact tool name: an action name or a different letter case finds nothing.
  EXPECT_EQ(findTool("get_state"), nullptr);
  EXPECT_EQ(findTool("API_GET_STATE"), nullptr);
}

// Schemas are compared as encoded text, whose keys come out in alphabetical order, so
// additionalProperties precedes properties, required and type. Only the three tools that send
// requests or sync Git carry openWorldHint, and readOnlyHint is true just for the three reading
// tools.
TEST(Tools, SchemasAndAnnotationsAreExact) {
  struct Row {
    const char* name;
    const char* schema;
    const char* annotations;
  } rows[] = {
      {"api_get_state", R"({"additionalProperties":false,"properties":{},"type":"object"})",
       R"({"readOnlyHint":true})"},
      {"api_dispatch",
       R"({"additionalProperties":false,"properties":{"command":{"type":"object"},"expectedRevision":{"type":"number"}},"required":["command"],"type":"object"})",
       R"({"readOnlyHint":false})"},
      {"api_send_request",
       R"({"additionalProperties":false,"properties":{"environmentId":{"type":"string"},"iterations":{"type":"number"},"requestId":{"type":"string"}},"required":["requestId"],"type":"object"})",
       R"({"openWorldHint":true,"readOnlyHint":false})"},
      {"api_run_collection",
       R"({"additionalProperties":false,"properties":{"environmentId":{"type":"string"},"iterations":{"type":"number"},"stopOnFailure":{"type":"boolean"}},"type":"object"})",
       R"({"openWorldHint":true,"readOnlyHint":false})"},
      {"api_get_job",
       R"({"additionalProperties":false,"properties":{"id":{"type":"string"}},"required":["id"],"type":"object"})",
       R"({"readOnlyHint":true})"},
      {"api_cancel_job",
       R"({"additionalProperties":false,"properties":{"id":{"type":"string"}},"required":["id"],"type":"object"})",
       R"({"readOnlyHint":false})"},
      {"api_git_status", R"({"additionalProperties":false,"properties":{},"type":"object"})",
       R"({"readOnlyHint":true})"},
      {"api_git_sync", R"({"additionalProperties":false,"properties":{"message":{"type":"string"}},"type":"object"})",
       R"({"openWorldHint":true,"readOnlyHint":false})"},
      {"api_open_workspace",
       R"({"additionalProperties":false,"properties":{"directory":{"type":"string"},"discardChanges":{"type":"boolean"}},"required":["directory"],"type":"object"})",
       R"({"readOnlyHint":false})"},
      {"api_save_workspace",
       R"({"additionalProperties":false,"properties":{"directory":{"type":"string"}},"type":"object"})",
       R"({"readOnlyHint":false})"},
      {"api_export_docs",
       R"({"additionalProperties":false,"properties":{"directory":{"type":"string"}},"required":["directory"],"type":"object"})",
       R"({"readOnlyHint":false})"},
      {"api_start_mock", R"({"additionalProperties":false,"properties":{"port":{"type":"number"}},"type":"object"})",
       R"({"readOnlyHint":false})"},
      {"api_stop_mock", R"({"additionalProperties":false,"properties":{},"type":"object"})",
       R"({"readOnlyHint":false})"},
  };
  for (const Row& row : rows) {
    const Tool* t = findTool(row.name);
    ASSERT_NE(t, nullptr) << row.name;
    EXPECT_EQ(EncodeJson(t->inputSchema), row.schema) << row.name;
    EXPECT_EQ(EncodeJson(t->annotations), row.annotations) << row.name;
  }
}

// Messages name the argument after one of three prefixes: Missing for an absent required key,
// Invalid for a wrong type, Unknown for a key the schema lacks. A null value counts as Invalid,
// not Missing; number accepts 2.5, and object refuses strings and arrays.
TEST(ValidateArguments, ReportsTheFirstViolationByName) {
  struct Case {
    const char* tool;
    const char* arguments;
    const char* want;  // "" when valid
  } cases[] = {
      {"api_get_job", R"({"id":"j1"})", ""},
      {"api_get_job", R"({"id":5})", "Invalid argument: id"},
      {"api_get_job", R"({"id":null})", "Invalid argument: id"},
      {"api_get_job", R"({})", "Missing argument: id"},
      {"api_get_job", R"({"id":"j1","extra":1})", "Unknown argument: extra"},
      {"api_git_status", R"({})", ""},
      {"api_git_status", R"({"directory":"x"})", "Unknown argument: directory"},
      {"api_dispatch", R"({"command":{"type":"undo"},"expectedRevision":3})", ""},
      {"api_dispatch", R"({"command":"undo"})", "Invalid argument: command"},
      {"api_dispatch", R"({"command":[]})", "Invalid argument: command"},
      {"api_dispatch", R"({"command":{},"expectedRevision":"3"})", "Invalid argument: expectedRevision"},
      {"api_dispatch", R"({"expectedRevision":3})", "Missing argument: command"},
      {"api_run_collection", R"({"stopOnFailure":true,"iterations":2.5})", ""},
      {"api_run_collection", R"({"stopOnFailure":"true"})", "Invalid argument: stopOnFailure"},
      {"api_run_collection", R"({"iterations":true})", "Invalid argument: iterations"},
      {"api_open_workspace", R"({"directory":"ws","discardChanges":1})", "Invalid argument: discardChanges"},
      {"api_start_mock", R"({"port":"8080"})", "Invalid argument: port"},
  };
  for (const Case& c : cases) {
    auto arguments = DecodeJson(c.arguments);
    ASSERT_TRUE(arguments.ok());
    // findTool is dereferenced unchecked, so every case must name a tool in the table.
    Status valid = validateArguments(findTool(c.tool)->inputSchema, *arguments);
    EXPECT_EQ(valid.ok() ? "" : valid.error().message(), c.want) << c.tool << " " << c.arguments;
  }
}

// Absent params, non-object params, a non-string name or non-object arguments give Invalid tool
// arguments, while params of null or an unlisted name give Unknown tool; a null arguments member
// counts as none. A missing required argument surfaces validateArguments' message, and every
// refusal uses kRpcInvalidParams.
TEST(PrepareToolCall, DecodesLooksUpAndValidates) {
  struct Case {
    const char* params;  // nullptr: no params at all
    const char* want;    // "" when the call is ready
  } cases[] = {
      {R"({"name":"api_get_state"})", ""},
      {R"({"name":"api_get_state","arguments":null})", ""},
      {R"({"name":"api_get_job","arguments":{"id":"j"}})", ""},
      {nullptr, "Invalid tool arguments"},
      {R"("api_get_state")", "Invalid tool arguments"},
      {R"({"name":5})", "Invalid tool arguments"},
      {R"({"name":"api_get_state","arguments":[]})", "Invalid tool arguments"},
      {R"(null)", "Unknown tool"},
      {R"({"name":"api_nope"})", "Unknown tool"},
      {R"({"name":"api_get_job"})", "Missing argument: id"},
  };
  for (const Case& c : cases) {
    std::optional<Json> params;
    // DecodeJson is dereferenced unchecked, so each params text must be valid JSON.
    if (c.params != nullptr) params = *DecodeJson(c.params);
    ToolCall call;
    auto failure = prepareToolCall(params, call);
    EXPECT_EQ(failure ? failure->message : "", c.want) << (c.params ? c.params : "(none)");
    if (failure) {
      EXPECT_EQ(failure->code, kRpcInvalidParams);
    } else {
      // A ready call holds object arguments even when none or null were sent.
      EXPECT_TRUE(call.arguments.is_object());
    }
  }
  ToolCall call;
  // A falsy result means the call is ready, with tool pointing at the entry whose action is
  // get_job.
  ASSERT_FALSE(prepareToolCall(*DecodeJson(R"({"name":"api_get_job","arguments":{"id":"j7"}})"), call));
  EXPECT_EQ(call.tool->action, "get_job");
  EXPECT_EQ(call.arguments, (Json{{"id", "j7"}}));
}

// A success becomes one text content item holding the value's encoding, with keys sorted (a before
// b) and non-ASCII text left unescaped; an error carries its message text unchanged and adds
// isError true.
TEST(ToolResult, CarriesTheResultOrTheError) {
  EXPECT_EQ(EncodeJson(toolResult(Json{{"b", 1}, {"a", "ü"}})),
            R"({"content":[{"text":"{\"a\":\"ü\",\"b\":1}","type":"text"}]})");
  EXPECT_EQ(EncodeJson(toolResult(Error("지원하지 않는 동작: git_status"))),
            R"({"content":[{"text":"지원하지 않는 동작: git_status","type":"text"}],"isError":true})");
}

// Each of the five known versions is echoed back; an unlisted version, a number, a missing member,
// non-object params or a null pointer all fall back to the newest known version.
TEST(ProtocolVersion, AnswersAKnownVersionOrTheNewest) {
  for (const char* known : {"2024-10-07", "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}) {
    Json params{{"protocolVersion", known}};
    EXPECT_EQ(protocolVersion(&params), known);
  }
  for (const char* params : {R"({"protocolVersion":"2099-01-01"})", R"({"protocolVersion":20250618})", R"({})", R"([])",
                             R"("2025-06-18")"}) {
    Json decoded = *DecodeJson(params);
    EXPECT_EQ(protocolVersion(&decoded), "2025-11-25") << params;
  }
  EXPECT_EQ(protocolVersion(nullptr), "2025-11-25");
}

// The id is kept as its raw JSON text: 1.50 is not shortened to 1.5, a 20-digit number beyond 64
// bits survives exactly, a string id keeps its quotes, and an id of null is present as the text
// null, unlike an absent id. Only the type of jsonrpc is checked, so 1.0 decodes, and a bare null
// decodes with no id and an empty method.
TEST(DecodeRpcMessage, KeepsTheIdAsWrittenAndSeesTrailingData) {
  struct Case {
    const char* text;
    RpcDecode want;
    const char* id;  // nullptr: absent
    const char* method;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", RpcDecode::kOk, "7", "ping"},
      {R"({"jsonrpc":"2.0","id":"7","method":"ping"})", RpcDecode::kOk, R"("7")", "ping"},
      {R"({"jsonrpc":"2.0","id":1.50,"method":"ping"})", RpcDecode::kOk, "1.50", "ping"},
      {R"({"jsonrpc":"2.0","id":12345678901234567890,"method":"ping"})", RpcDecode::kOk, "12345678901234567890",
       "ping"},
      {R"({"jsonrpc":"2.0","id":null,"method":"x"})", RpcDecode::kOk, "null", "x"},
      {" {\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"} \n", RpcDecode::kOk, nullptr,
       "notifications/initialized"},
      {R"({"jsonrpc":"1.0","id":{"a":[1]},"method":"x"})", RpcDecode::kOk, R"({"a":[1]})", "x"},
      {R"(null)", RpcDecode::kOk, nullptr, ""},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping"}{"jsonrpc":"2.0","id":4,"method":"ping"})", RpcDecode::kTrailingData,
       "3", "ping"},
      {R"({"jsonrpc":"2.0","id":"a}\"{","method":"ping"} x)", RpcDecode::kTrailingData, R"("a}\"{")", "ping"},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping")", RpcDecode::kInvalid, nullptr, ""},
      {R"({"jsonrpc":2,"id":3,"method":"ping"})", RpcDecode::kInvalid, nullptr, ""},
      {R"({"jsonrpc":"2.0","id":3,"method":["ping"]})", RpcDecode::kInvalid, nullptr, ""},
      {R"([{"jsonrpc":"2.0","id":3,"method":"ping"}])", RpcDecode::kInvalid, nullptr, ""},
      {R"(12 {})", RpcDecode::kInvalid, nullptr, ""},
      {"", RpcDecode::kInvalid, nullptr, ""},
      {"}", RpcDecode::kInvalid, nullptr, ""},
  };
  // A second value after the first yields kTrailingData with the first message's fields still
  // filled, and braces inside a string id do not end the object early; truncated text, wrong
  // member types, a batch array and empty input are kInvalid.
  for (const Case& c : cases) {
    RpcMessage message;
    EXPECT_EQ(decodeRpcMessage(c.text, message), c.want) << c.text;
    // kInvalid cases stop at the status; their id and method are not compared.
    if (c.want == RpcDecode::kInvalid) continue;
    EXPECT_EQ(message.id.has_value(), c.id != nullptr) << c.text;
    if (c.id != nullptr && message.id) {
      EXPECT_EQ(*message.id, c.id) << c.text;
    }
    EXPECT_EQ(message.method, c.method) << c.text;
  }
  // params keeps the decoded JSON value, and jsonrpc keeps its text.
  RpcMessage message;
  ASSERT_EQ(decodeRpcMessage(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x"}})", message),
            RpcDecode::kOk);
  EXPECT_EQ(message.jsonrpc, "2.0");
  EXPECT_EQ(message.params, (Json{{"name", "x"}}));
}

// The id text is written verbatim, so 1.50 and null appear unquoted exactly as given; keys come
// out alphabetically.
TEST(RpcText, WritesTheIdUnchanged) {
  EXPECT_EQ(rpcResultText("1.50", Json::object()), R"({"id":1.50,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(rpcErrorText("null", kRpcParseError, kRpcInvalidMessage),
            R"({"error":{"code":-32700,"message":"Invalid JSON-RPC request"},"id":null,"jsonrpc":"2.0"})");
}

// initialize echoes a known requested version and the given server name, and with empty
// instructions the answer has no instructions member.
TEST(DiscoveryAnswer, AnswersPingInitializeAndToolsList) {
  RpcMessage message;
  message.method = "initialize";
  message.params = Json{{"protocolVersion", "2025-06-18"}};
  auto init = discoveryAnswer(message, "corvane-web", "");
  ASSERT_TRUE(init);
  EXPECT_EQ(
      EncodeJson(*init),
      R"({"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2025-06-18","serverInfo":{"name":"corvane-web","version":"1.2.2"}})");
  // Without params the newest version is chosen, and non-empty instructions are included.
  message.params.reset();
  init = discoveryAnswer(message, "corvane", "Read state first.");
  EXPECT_EQ((*init)["protocolVersion"], "2025-11-25");
  EXPECT_EQ((*init)["instructions"], "Read state first.");

  message.method = "ping";
  // ping answers with an empty object.
  EXPECT_EQ(discoveryAnswer(message, "corvane", ""), Json::object());
  message.method = "tools/list";
  auto list = discoveryAnswer(message, "corvane", "");
  ASSERT_TRUE(list);
  ASSERT_EQ((*list)["tools"].size(), tools().size());
  // tools/list gives each tool's name, description, schema and annotations in table order, but not
  // its action.
  EXPECT_EQ((*list)["tools"][1], (Json{{"name", "api_dispatch"},
                                       {"description", tools()[1].description},
                                       {"inputSchema", tools()[1].inputSchema},
                                       {"annotations", tools()[1].annotations}}));
  message.method = "tools/call";
  // tools/call is not a discovery method, so no answer is made here.
  EXPECT_FALSE(discoveryAnswer(message, "corvane", ""));
}

}  // namespace
}  // namespace corvane::command
