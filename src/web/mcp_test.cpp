/*
 * Pins the MCP layer's observable behaviour: tool lookup, the exact schemas and annotations each
 * tool publishes, argument validation messages, tool-call preparation, result wrapping, protocol
 * version choice, message decoding with raw ids, output text and discovery answers. Most tests are
 * table-driven and stream the case into the failure message, so a broken row names itself.
 */
#include "web/mcp.h"

#include <gtest/gtest.h>

#include "base/version.h"

namespace corvane::web {
namespace {

TEST(Tools, AreFoundByTheirExactName) {
  // Each table entry must be found, and the pointer must be to that same entry.
  for (const Tool& t : Tools()) EXPECT_EQ(FindTool(t.name), &t) << t.name;
  // Action names and upper-case names are not tool names, because lookup is exact.
  EXPECT_EQ(FindTool("get_state"), nullptr);
  EXPECT_EQ(FindTool("API_GET_STATE"), nullptr);
}

TEST(Tools, SchemasAndAnnotationsAreExact) {
  // Schemas are compared as encoded text, so any change to a property, type or required list in
  // buildTools must be mirrored here.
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
  // Each row first asserts that the tool exists, because the comparisons below dereference it.
  for (const Row& row : rows) {
    const Tool* t = FindTool(row.name);
    ASSERT_NE(t, nullptr) << row.name;
    EXPECT_EQ(EncodeJson(t->inputSchema), row.schema) << row.name;
    EXPECT_EQ(EncodeJson(t->annotations), row.annotations) << row.name;
  }
}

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
  // The cases cover each kind of failure: a wrong type (5 for a string), null, a missing required
  // name and an extra name. They also check that a fractional number passes as "number".
  for (const Case& c : cases) {
    auto arguments = DecodeJson(c.arguments);
    ASSERT_TRUE(arguments.ok());
    // FindTool is dereferenced directly, so every tool named in the table must exist.
    Status valid = ValidateArguments(FindTool(c.tool)->inputSchema, *arguments);
    EXPECT_EQ(valid.ok() ? "" : valid.error().message(), c.want) << c.tool << " " << c.arguments;
  }
}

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
    // A nullptr row leaves params empty, which PrepareToolCall treats differently from JSON null:
    // the first is undecodable, the second an unknown tool.
    if (c.params != nullptr) params = *DecodeJson(c.params);
    ToolCall call;
    auto failure = PrepareToolCall(params, call);
    EXPECT_EQ(failure ? failure->message : "", c.want) << (c.params ? c.params : "(none)");
    // Every failure uses the invalid-params code, and every success leaves an object, even when
    // arguments was absent or null.
    if (failure) {
      EXPECT_EQ(failure->code, kRpcInvalidParams);
    } else {
      EXPECT_TRUE(call.arguments.is_object());
    }
  }
  ToolCall call;
  // The call holds the tool that was found, whose action is the core's get_job, with the arguments
  // unchanged.
  ASSERT_FALSE(PrepareToolCall(*DecodeJson(R"({"name":"api_get_job","arguments":{"id":"j7"}})"), call));
  EXPECT_EQ(call.tool->action, "get_job");
  EXPECT_EQ(call.arguments, (Json{{"id", "j7"}}));
}

TEST(ToolResult, CarriesTheResultOrTheError) {
  // The result text is encoded with sorted keys and raw UTF-8, so input given b-first comes out as
  // {"a":"ü","b":1}.
  EXPECT_EQ(EncodeJson(ToolResult(Json{{"b", 1}, {"a", "ü"}})),
            R"({"content":[{"text":"{\"a\":\"ü\",\"b\":1}","type":"text"}]})");
  // An error's message goes into the text as it is, and isError is added.
  EXPECT_EQ(EncodeJson(ToolResult(Error("지원하지 않는 동작: git_status"))),
            R"({"content":[{"text":"지원하지 않는 동작: git_status","type":"text"}],"isError":true})");
}

TEST(ProtocolVersion, AnswersAKnownVersionOrTheNewest) {
  for (const char* known : {"2024-10-07", "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}) {
    Json params{{"protocolVersion", known}};
    EXPECT_EQ(ProtocolVersion(&params), known);
  }
  // An unknown date, a number, a missing member, an array as params and a bare string all fall
  // back to the newest version.
  for (const char* params : {R"({"protocolVersion":"2099-01-01"})", R"({"protocolVersion":20250618})", R"({})", R"([])",
                             R"("2025-06-18")"}) {
    // The decoded value is passed by pointer, the same way DiscoveryAnswer passes params.
    Json decoded = *DecodeJson(params);
    EXPECT_EQ(ProtocolVersion(&decoded), "2025-11-25") << params;
  }
  // A null params pointer, as for initialize without params, also gets the newest version.
  EXPECT_EQ(ProtocolVersion(nullptr), "2025-11-25");
}

// The cases pin the raw id text (1.50, a 20-digit number, an object) and trailing data after a
// complete message, including braces inside a string id. They also pin invalid shapes such as
// arrays, a leading number, empty text and a lone brace.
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
  // For invalid input only the result is checked; otherwise the id's presence, its text and the
  // method are compared.
  for (const Case& c : cases) {
    RpcMessage message;
    EXPECT_EQ(DecodeRpcMessage(c.text, message), c.want) << c.text;
    if (c.want == RpcDecode::kInvalid) continue;
    EXPECT_EQ(message.id.has_value(), c.id != nullptr) << c.text;
    if (c.id != nullptr && message.id) {
      EXPECT_EQ(*message.id, c.id) << c.text;
    }
    EXPECT_EQ(message.method, c.method) << c.text;
  }
  RpcMessage message;
  // Params are carried through as decoded JSON, and the jsonrpc text is kept for the caller to
  // check.
  ASSERT_EQ(DecodeRpcMessage(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x"}})", message),
            RpcDecode::kOk);
  EXPECT_EQ(message.jsonrpc, "2.0");
  EXPECT_EQ(message.params, (Json{{"name", "x"}}));
}

TEST(RpcText, WritesTheIdUnchanged) {
  // The id text goes in unchanged, so 1.50 is not normalized.
  EXPECT_EQ(RpcResultText("1.50", Json::object()), R"({"id":1.50,"jsonrpc":"2.0","result":{}})");
  // This is the parse-error form used when no id could be read: id null and code -32700.
  EXPECT_EQ(RpcErrorText("null", kRpcParseError, kRpcInvalidMessage),
            R"({"error":{"code":-32700,"message":"Invalid JSON-RPC request"},"id":null,"jsonrpc":"2.0"})");
}

TEST(DiscoveryAnswer, AnswersPingInitializeAndToolsList) {
  RpcMessage message;
  message.method = "initialize";
  message.params = Json{{"protocolVersion", "2025-06-18"}};
  // Without instructions the answer has no instructions key, and the asked-for version 2025-06-18
  // is echoed.
  auto init = DiscoveryAnswer(message, "corvane-web", "");
  ASSERT_TRUE(init);
  EXPECT_EQ(
      EncodeJson(*init),
      R"({"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2025-06-18","serverInfo":{"name":"corvane-web","version":")" +
          std::string(kVersion) + R"("}})");
  // With params reset, the version falls back to the newest, and non-empty instructions appear.
  message.params.reset();
  init = DiscoveryAnswer(message, "corvane", "Read state first.");
  EXPECT_EQ((*init)["protocolVersion"], "2025-11-25");
  EXPECT_EQ((*init)["instructions"], "Read state first.");

  message.method = "ping";
  EXPECT_EQ(DiscoveryAnswer(message, "corvane", ""), Json::object());
  message.method = "tools/list";
  auto list = DiscoveryAnswer(message, "corvane", "");
  ASSERT_TRUE(list);
  // tools/list carries every tool in table order, each with exactly the four fields of its entry.
  ASSERT_EQ((*list)["tools"].size(), Tools().size());
  // Index 1 relies on the fixed table order, in which api_dispatch follows api_get_state.
  EXPECT_EQ((*list)["tools"][1], (Json{{"name", "api_dispatch"},
                                       {"description", Tools()[1].description},
                                       {"inputSchema", Tools()[1].inputSchema},
                                       {"annotations", Tools()[1].annotations}}));
  // tools/call is not a discovery method, so the answer is empty and the caller goes on to run the
  // tool.
  message.method = "tools/call";
  EXPECT_FALSE(DiscoveryAnswer(message, "corvane", ""));
}

}  // namespace
}  // namespace corvane::web
