// The records of one script run: what goes in (the request, the response, the four variable
// scopes), what comes out (tests, console lines, the changed request and scopes), and their
// JSON forms. The JSON forms cross two boundaries: into the script engine, where the
// compatibility script reads them, and between the program and its script worker process.
//
// Decoding follows the rules of a decoder into typed fields: a member of the wrong type is
// an error, null leaves a field at its zero value, and unknown members are ignored, or
// refused when decoding strictly (the worker refuses anything it does not know). The
// variable scopes and the request body are free JSON objects and take any member.
//
// Thread-safety: value types and pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace corvane::scripting {

struct Header {
  std::string key;
  std::string value;
  bool disabled = false;        // written only when true
  std::optional<bool> enabled;  // written only when present
};

struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  // The body description (mode, text, fields, query, variables, raw); null when none.
  Json body;
};

struct Response {
  int64_t code = 0;
  std::string status;
  double responseTime = 0;  // milliseconds
  std::string body;
  std::vector<Header> headers;
};

// Performs an extra HTTP request for a script. Only callers in the same process can offer
// one; the script worker never has it.
using SendRequestFunc = std::function<corvane::Result<Response>(const corvane::Context&, const Request&)>;

// The input of one run. Only phase, request, response and the four scopes are serialised.
struct Context {
  std::string phase;
  Request request;
  Response response;
  Json environment = Json::object();
  Json collectionVariables = Json::object();
  Json globals = Json::object();
  Json variables = Json::object();
  std::map<std::string, std::string> secrets;  // private secret values of the run, by name
  int64_t timeoutMS = 0;                       // 0 means the default of 2000 ms
  SendRequestFunc sendRequest;                 // empty when the caller offers none
};

// What a script leaves behind: the request and the complete scopes after the script.
struct Changes {
  Request request;
  Json environment = Json::object();
  Json collectionVariables = Json::object();
  Json globals = Json::object();
  Json variables = Json::object();
};

// One pm.test outcome. A JSON null for expected or actual counts as absent.
struct TestResult {
  std::string name;
  bool passed = false;
  bool skipped = false;
  std::string error;
  std::optional<Json> expected;
  std::optional<Json> actual;
};

struct Log {
  std::string level;
  std::string message;
};

// The output of one run.
struct Result {
  std::vector<TestResult> tests;
  std::vector<Log> logs;
  std::optional<std::string> nextRequest;  // null for "stop" or when unset
  bool nextRequestSet = false;
  double duration = 0;  // milliseconds, microsecond resolution
  Changes changes;      // raw, for the caller to apply; not serialised
  Changes preview;      // the changes with every secret scrubbed; serialised as "changes"
  std::string error;    // the scrubbed error text when the run failed
};

// A run gives its result even when it fails: the tests and logs recorded before the
// failure, the duration and the error text.
struct RunOutcome {
  Result result;
  corvane::Status status;
};

enum class Decoding { kLenient, kStrict };

// A deep copy that walks the tree with an explicit stack: values from outside may be nested
// far deeper than a recursive copy could go.
Json CopyTree(const Json& value);

Json ToJson(const Header& header);
Json ToJson(const Request& request);
Json ToJson(const Response& response);
// The serialised part of a context: phase, request, response and the four scopes.
Json ToJson(const Context& context);
Json ToJson(const Changes& changes);
Json ToJson(const TestResult& test);
Json ToJson(const Log& log);
// The result with its preview under "changes"; the raw changes are left out.
Json ToJson(const Result& result);

corvane::Result<Header> DecodeHeader(const Json& value, Decoding mode);
corvane::Result<Request> DecodeRequest(const Json& value, Decoding mode);
corvane::Result<Response> DecodeResponse(const Json& value, Decoding mode);
// Fills phase, request, response and the scopes; secrets and time limit stay empty.
corvane::Result<Context> DecodeContext(const Json& value, Decoding mode);
corvane::Result<Changes> DecodeChanges(const Json& value, Decoding mode);
corvane::Result<TestResult> DecodeTestResult(const Json& value, Decoding mode);
corvane::Result<Log> DecodeLog(const Json& value, Decoding mode);
// Reads "changes" into the preview; the raw changes stay empty.
corvane::Result<Result> DecodeResult(const Json& value, Decoding mode);

}  // namespace corvane::scripting
