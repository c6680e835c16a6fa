// Running one request of a job: the run's variable scopes and private values, the
// pre-request and post-response scripts in their isolated worker, the HTTP engine, and the
// hiding of every private value in the result.
#include "app/job_runner.h"
#include "app/redact_result.h"
#include "base/json_members.h"
#include "base/utf8.h"
#include "httprunner/execute.h"
#include "httprunner/types.h"
#include "httprunner/variables.h"
#include "protocols/run.h"
#include "scripting/isolated.h"

namespace corvane::app {

namespace {

// Event data longer than this many bytes is passed through CutText before it is stored on the job.
// A 20000-byte frame, for example, is stored cut to this limit, while the stream itself still gets
// the whole frame.
constexpr size_t kEventPreviewData = 16000;
// This is the longest a Receive wait sleeps before it checks the queue and the context again. A
// notify that arrives between the check and the wait therefore delays a message by at most this
// long.
constexpr auto kOutgoingBackstop = std::chrono::milliseconds(100);

// finishResult puts this text in place of the response body when the run hit the privacy limit. It
// also clears the base64 body, so no copy of the real body remains.
const char* const kPrivacyBody = "[개인 비밀값 보관 제한으로 응답 본문을 기록하지 않았습니다]";

// Enabled pairs with their values; a pair marked secret removes an earlier value instead,
// since secret values come only from the vault.
void applyPairs(ScopeMap& into, const std::vector<httprunner::Pair>& pairs) {
  // Later pairs with the same key overwrite earlier ones. A disabled pair is skipped entirely, so
  // a disabled secret pair does not erase anything.
  for (const auto& pair : pairs) {
    if (!httprunner::IsEnabled(pair.enabled)) continue;
    if (pair.secret)
      into.erase(pair.key);
    else
      into[pair.key] = pair.value;
  }
}

// Plain values given for the run replace globals and environment values of the same name;
// a name the document marks secret keeps its secret, and the vault's secrets come later.
void applyOverrides(RunScopes& scopes, const ScopeMap& overrides, const std::vector<httprunner::Pair>& globals,
                    const std::vector<httprunner::Pair>* environment) {
  // A name marked secret in either the globals or the environment is shielded from overrides in
  // both scopes.
  std::set<std::string> secretNames;
  for (const auto* pairs : {&globals, environment}) {
    if (pairs == nullptr) continue;
    for (const auto& pair : *pairs) {
      if (pair.secret) secretNames.insert(pair.key);
    }
  }
  // An override always lands in globals, but it replaces an environment value only if that name
  // already exists there. With override base=x and environment base=y, both scopes end up with x;
  // if the environment has no base, only globals gets x.
  for (const auto& [key, value] : overrides) {
    if (secretNames.count(key) != 0) continue;
    scopes.globals[key] = value;
    if (auto it = scopes.environment.find(key); it != scopes.environment.end()) it->second = value;
  }
}

// The first environment with a matching id wins. buildScopes turns a nullptr into an error.
const httprunner::Environment* findEnvironment(const httprunner::Workspace& values, const std::string& id) {
  for (const auto& env : values.environments) {
    if (env.id == id) return &env;
  }
  return nullptr;
}

Json toObject(const ScopeMap& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

// A non-object input gives an empty map. runScript assigns scopes from these maps, so a missing
// scope object in a script's changes empties that scope.
ScopeMap fromObject(const Json& object) {
  ScopeMap out;
  if (!object.is_object()) return out;
  for (const auto& [key, value] : object.items()) out[key] = value;
  return out;
}

// The body is exposed as its JSON form plus a "raw" key holding the body text.
// applyRequestSnapshot reads "raw" back into "text".
scripting::Request requestSnapshot(const httprunner::Request& request) {
  scripting::Request snapshot;
  snapshot.method = request.method;
  snapshot.url = request.url;
  for (const auto& h : request.headers) {
    scripting::Header header;
    header.key = h.key;
    header.value = h.value;
    header.enabled = httprunner::IsEnabled(h.enabled);
    snapshot.headers.push_back(std::move(header));
  }
  Json body = httprunner::ToJson(request.body);
  body["raw"] = request.body.text;
  snapshot.body = std::move(body);
  return snapshot;
}

void applyRequestSnapshot(httprunner::Request& request, const scripting::Request& snapshot) {
  // Secret headers are remembered by lowercased name. A header the script keeps under any
  // capitalization stays secret, while one it renames loses the flag.
  std::set<std::string> secretHeaders;
  for (const auto& h : request.headers) {
    if (h.secret) secretHeaders.insert(ToLowerASCII(h.key));
  }
  request.method = ToUpperASCII(snapshot.method);
  request.url = snapshot.url;
  // "disabled" wins over "enabled", and a missing "enabled" means enabled. So {disabled:false}
  // gives enabled, and {enabled:false} gives disabled.
  auto toPair = [&](const scripting::Header& h, bool keepSecret) {
    httprunner::Pair pair;
    pair.key = h.key;
    pair.value = h.value;
    pair.enabled = h.disabled ? false : h.enabled.value_or(true);
    pair.secret = keepSecret && secretHeaders.count(ToLowerASCII(h.key)) != 0;
    return pair;
  };
  // The header list is rebuilt only from the snapshot, so any header the script dropped is gone
  // from the request.
  request.headers.clear();
  for (const auto& h : snapshot.headers) request.headers.push_back(toPair(h, true));

  // If the snapshot's body is not an object, the request body is left exactly as it was.
  if (!snapshot.body.is_object()) return;
  // The script's keys are overlaid on the current body JSON, so any body key the script did not
  // return keeps its value.
  Json body = httprunner::ToJson(request.body);
  for (const auto& [key, value] : snapshot.body.items()) body[key] = value;
  if (auto raw = snapshot.body.find("raw"); raw != snapshot.body.end() && raw->is_string()) body["text"] = *raw;
  httprunner::Body decoded = httprunner::DecodeBody(body);
  // The modes are normalized. "raw" becomes "text", and "none" with text becomes "text", so a
  // script that writes a raw body into an empty request still gets it sent.
  if (decoded.mode == "raw") decoded.mode = "text";
  if (decoded.mode == "none" && !decoded.text.empty()) decoded.mode = "text";
  // The urlencoded fields are replaced only when the snapshot carries an array. Each field goes
  // through toPair with keepSecret false, so no field comes back marked secret.
  if (decoded.mode == "urlencoded") {
    if (auto list = snapshot.body.find("urlencoded"); list != snapshot.body.end() && list->is_array()) {
      decoded.fields.clear();
      for (const Json& item : *list) {
        scripting::Header field;
        field.key = StringMember(item, "key");
        field.value = StringMember(item, "value");
        if (auto d = item.find("disabled"); d != item.end() && d->is_boolean()) field.disabled = d->get<bool>();
        if (auto e = item.find("enabled"); e != item.end() && e->is_boolean()) field.enabled = e->get<bool>();
        decoded.fields.push_back(toPair(field, false));
      }
    }
  }
  request.body = std::move(decoded);
}

void appendScriptTests(httprunner::Result& result, const std::vector<scripting::TestResult>& tests) {
  for (const auto& t : tests) {
    httprunner::TestResult out;
    out.name = t.name;
    // A skipped test counts as passed. When the script recorded an error, the error text takes the
    // place of the actual value.
    out.passed = t.passed || t.skipped;
    out.expected = t.expected.value_or(Json());
    out.actual = !t.error.empty() ? Json(t.error) : t.actual.value_or(Json());
    result.tests.push_back(std::move(out));
  }
}

}  // namespace

// Scopes are filled in this order: document globals, then the chosen environment, then overrides,
// then vault values fetched with an empty scope, then environment-scoped vault names, and finally
// the leftover secrets. The vault values are written after the overrides, so they win over an
// override of the same name.
Status JobRunner::buildScopes(RunScopes& scopes, const Json& doc, const httprunner::Workspace& values,
                              const std::string& environmentId, const std::map<std::string, std::string>& secrets,
                              const ScopeMap& overrides) {
  applyPairs(scopes.globals, values.globals);
  const httprunner::Environment* env = nullptr;
  if (!environmentId.empty()) {
    env = findEnvironment(values, environmentId);
    // execute stores this error in run.scopesError, so every later request of the run fails with
    // the same error.
    if (env == nullptr) return Error("선택한 환경이 없습니다");
    applyPairs(scopes.environment, env->values);
  }
  applyOverrides(scopes, overrides, values.globals, env != nullptr ? &env->values : nullptr);
  const std::string workspaceID = StringMember(doc, "id");
  auto workspaceWide = vault_.Values(workspaceID, "");
  if (!workspaceWide.ok()) return workspaceWide.error();
  for (const auto& [key, value] : *workspaceWide) {
    scopes.globals[key] = value;
    scopes.AddPrivate(value);
  }
  // Only names the vault lists under the selected environment are placed in the environment. Their
  // values come from the secrets argument, not from the vault.
  for (const auto& entry : vault_.Names(workspaceID)) {
    if (environmentId.empty() || entry.scope != environmentId) continue;
    if (auto it = secrets.find(entry.key); it != secrets.end()) scopes.environment[entry.key] = it->second;
  }
  // Every secret value is registered as private, even one that does not end up in a scope. It
  // fills globals only when neither scope already has that name.
  for (const auto& [key, value] : secrets) {
    scopes.AddPrivate(value);
    if (scopes.globals.count(key) == 0 && scopes.environment.count(key) == 0) scopes.globals[key] = value;
  }
  // The privacy limit is checked only after all scopes are filled.
  if (scopes.privacyLimit) return Error(std::string(kPrivacyLimitMessage));
  return Ok();
}

Status JobRunner::runScript(const std::string& phase, const std::string& code, RunState& run,
                            httprunner::Request& request, const httprunner::Result* response, Job& job,
                            std::vector<scripting::TestResult>& tests) {
  RunScopes& scopes = run.scopes;
  if (scopes.privacyLimit) return Error(std::string(kPrivacyLimitMessage));
  // Variables are merged so that locals beat extracted values, and extracted values beat request
  // variables of the same name.
  ScopeMap variables = run.requestVariables;
  for (const auto& [key, value] : run.extracted) variables[key] = value;
  for (const auto& [key, value] : scopes.locals) variables[key] = value;

  scripting::Context context;
  context.phase = phase;
  context.request = requestSnapshot(request);
  if (response != nullptr) {
    context.response.code = response->status;
    context.response.status = response->statusText;
    context.response.responseTime = response->duration;
    context.response.body = response->privateBody;
    for (const auto& h : response->privateHeaders) {
      scripting::Header header;
      header.key = h.key;
      header.value = h.value;
      context.response.headers.push_back(std::move(header));
    }
  }
  context.environment = toObject(scopes.environment);
  context.collectionVariables = toObject(scopes.collection);
  context.globals = toObject(scopes.globals);
  context.variables = toObject(variables);
  context.secrets = scopes.PrivateValueMap();

  // Without the script executable, the run fails before any log or test is recorded.
  if (scriptExecutable_.empty()) return Error("스크립트 전용 실행파일을 찾지 못했습니다");
  scripting::RunOutcome outcome = scripting::RunIsolated(job.ctx, scriptExecutable_, code, context);
  Status status = outcome.status;
  // An error reported inside the script result turns a clean worker run into a failure.
  if (status.ok() && !outcome.result.error.empty()) status = Error(outcome.result.error);
  if (status.ok() && outcome.result.nextRequestSet) {
    status =
        Error("CompatibilityError: setNextRequest는 지원하지 않습니다. 요청 순서·추출 변수로 시나리오를 구성하세요");
  }
  {
    // Logs are appended before the status is checked, so a failing script's logs still reach the
    // job.
    std::lock_guard lock(mu_);
    for (const auto& line : outcome.result.logs) {
      job.AppendLog(Json{{"level", line.level}, {"message", line.message}});
    }
    owner_.changed();
  }
  // Tests are handed back even on failure. The post phase appends them; the pre phase returns
  // before its tests are used.
  tests = outcome.result.tests;
  // On failure none of the script's changes are applied, and the scopes stay as they were before
  // the script.
  if (!status.ok()) return status;

  const scripting::Changes& changes = outcome.result.changes;
  // Each scope is replaced wholesale by the script's copy of it.
  scopes.globals = fromObject(changes.globals);
  scopes.collection = fromObject(changes.collectionVariables);
  scopes.environment = fromObject(changes.environment);
  // Merge the script's variables back: removed names go everywhere, new or changed ones
  // become run-local.
  ScopeMap after = fromObject(changes.variables);
  for (const auto& [name, value] : variables) {
    if (after.count(name) == 0) {
      run.requestVariables.erase(name);
      run.extracted.erase(name);
      scopes.locals.erase(name);
    }
  }
  // Only new or changed variables become run-local. Unchanged request variables therefore stay
  // request-scoped. For example, token "a" changed to "b" puts "b" in locals and ValueText of "b"
  // in extracted.
  for (const auto& [name, value] : after) {
    auto before = variables.find(name);
    if (before == variables.end() || !JsonEqual(before->second, value)) {
      scopes.locals[name] = value;
      run.extracted[name] = ValueText(value);
    }
  }
  for (const ScopeMap* map : {&scopes.globals, &scopes.collection, &scopes.environment, &after}) {
    for (const auto& [name, value] : *map) scopes.Remember(name, value);
  }
  // Request edits are applied only in the pre phase. Edits made by a post-response script have no
  // effect.
  if (phase == "pre") applyRequestSnapshot(request, changes.request);
  if (scopes.privacyLimit) return Error(std::string(kPrivacyLimitMessage));
  return Ok();
}

JobRunner::Executed JobRunner::execute(const Json& doc, const Json& requestObject, const std::string& environmentId,
                                       const std::map<std::string, std::string>& secrets, RunState& run, Job& job) {
  httprunner::Request request = httprunner::DecodeRequest(requestObject);
  httprunner::Workspace values = httprunner::DecodeWorkspace(doc);
  // Scopes are built once per run, from the first request's environment, secrets and overrides.
  // Any error is cached for the rest of the run.
  if (!run.scopesBuilt) {
    run.scopesBuilt = true;
    if (Status built = buildScopes(run.scopes, doc, values, environmentId, secrets, run.overrides); !built.ok()) {
      run.scopesError = built.error();
    }
  }
  if (run.scopesError) return {{}, run.scopesError};
  RunScopes& scopes = run.scopes;
  // Each request's secrets are registered as private again, even after the scopes have been built.
  for (const auto& [key, value] : secrets) scopes.AddPrivate(value);
  if (scopes.privacyLimit) return {{}, Error(std::string(kPrivacyLimitMessage))};

  // Request variables are reset for every request, while extracted values and locals carry over to
  // the next one.
  run.requestVariables.clear();
  applyPairs(run.requestVariables, request.variables);

  const bool scriptsEnabled = BoolMember(doc, "scriptsEnabled");
  const Json scripts = ObjectMember(requestObject, "scripts");
  std::vector<scripting::TestResult> preTests;
  if (std::string code = StringMember(scripts, "preRequest"); scriptsEnabled && !code.empty()) {
    if (Status ran = runScript("pre", code, run, request, nullptr, job, preTests); !ran.ok()) {
      return {{}, ran.error()};
    }
  }
  // The request variables are written back so that edits from the pre-request script reach the
  // engine.
  request.variables = PairList(run.requestVariables);

  httprunner::RunInputs inputs;
  ScopeMap globals = scopes.globals;
  // Collection variables are folded into a copy of globals and win over globals of the same name.
  // The run's scopes themselves stay separate.
  for (const auto& [key, value] : scopes.collection) globals[key] = value;
  inputs.values.globals = PairList(globals);
  // The engine sees exactly one environment, holding the run's current environment scope.
  if (!environmentId.empty()) inputs.values.environments.push_back({environmentId, PairList(scopes.environment)});
  inputs.environmentId = environmentId;
  inputs.privateValues = scopes.PrivateValueMap();
  inputs.runExtracted = run.extracted;

  // An empty protocol means http. Only http and graphql go through the HTTP engine; anything else
  // is streamed.
  std::string protocol = ToLowerASCII(StringMember(requestObject, "protocol"));
  if (protocol.empty()) protocol = "http";
  if (protocol != "http" && protocol != "graphql") {
    Executed streamed = executeStream(requestObject, request, inputs, protocol, run, job);
    if (streamed.error) return streamed;
    httprunner::Result result = std::move(streamed.result);
    // A tests script is not run for streamed protocols. The result gets an error text instead, but
    // it is still returned as a success.
    if (std::string code = StringMember(scripts, "tests"); scriptsEnabled && !code.empty()) {
      result.error = "스크립트 응답 검사는 HTTP·GraphQL에서 지원합니다";
    }
    return {finishResult(std::move(result), scopes), std::nullopt};
  }
  httprunner::Executed executed = httprunner::Execute(job.ctx, inputs, request);
  httprunner::Result result = std::move(executed.result);
  if (!executed.status.ok()) return {std::move(result), executed.status.error()};

  ResponseSecrets(result, scopes, executed.json ? &*executed.json : nullptr);
  // Extracted values become run-local. When the preview shown differs from the real text, the text
  // is registered as private; for example, a preview "****" for "abc" makes "abc" private.
  for (const auto& [name, text] : result.extracted) {
    run.extracted[name] = text;
    scopes.locals[name] = text;
    auto shown = result.extractedPreview.find(name);
    if (shown != result.extractedPreview.end() && shown->second != text) scopes.AddPrivate(text);
  }
  // Pre-request tests are listed before post-response tests in the result.
  appendScriptTests(result, preTests);
  if (std::string code = StringMember(scripts, "tests"); scriptsEnabled && !code.empty()) {
    std::vector<scripting::TestResult> postTests;
    Status ran = runScript("post", code, run, request, &result, job, postTests);
    appendScriptTests(result, postTests);
    // A failing post-response script does not drop the response. Its message is stored in
    // result.error.
    if (!ran.ok()) result.error = ran.error().message();
  }
  return {finishResult(std::move(result), scopes), std::nullopt};
}

// All private values are redacted first. The privacy limit then also replaces the body and the
// error.
httprunner::Result JobRunner::finishResult(httprunner::Result result, const RunScopes& scopes) {
  RedactResult(result, scopes.privateValues);
  if (scopes.privacyLimit) {
    result.body = kPrivacyBody;
    result.bodyBase64.clear();
    result.error = std::string(kPrivacyLimitMessage);
  }
  return result;
}

// The job's outgoing queue as the WebSocket stream's sender sees it: messages that
// send_socket queued, in order, until the job finishes (the queue is gone) or the stream stops.
class JobRunner::JobOutgoing : public protocols::Outgoing {
 public:
  JobOutgoing(JobRunner& runner, Job& job) : runner_(runner), job_(job) {}

  std::optional<std::string> Receive(const Context& ctx) override {
    // The end of the context wakes the wait. Its callback may run while the field lock is held
    // (cancel_job ends contexts under it), so it only notifies; a wake-up that slips in between
    // the check and the wait is caught by the wait's backstop.
    const Context::CallbackId watch = ctx.OnDone([this] { runner_.outgoingReady_.notify_all(); });
    std::optional<std::string> message;
    {
      std::unique_lock lock(runner_.mu_);
      // The wait ends when the queue is removed, when a message arrives, or when the context ends.
      while (job_.outgoing && job_.outgoing->empty() && !ctx.done()) {
        runner_.outgoingReady_.wait_for(lock, kOutgoingBackstop);
      }
      // No message is taken once the context has ended, so a stopped stream leaves queued messages
      // in place and gets nullopt.
      if (job_.outgoing && !job_.outgoing->empty() && !ctx.done()) {
        message = std::move(job_.outgoing->front());
        job_.outgoing->pop_front();
      }
    }
    // The callback is removed before returning, so it never fires for a Receive call that has
    // already finished.
    ctx.RemoveCallback(watch);
    return message;
  }

 private:
  JobRunner& runner_;
  Job& job_;
};

JobRunner::Executed JobRunner::executeStream(const Json& requestObject, const httprunner::Request& request,
                                             const httprunner::RunInputs& inputs, const std::string& protocol,
                                             RunState& run, Job& job) {
  // The stored request with what a pre-request script may have changed.
  protocols::Request stream = protocols::DecodeRequest(requestObject);
  // The pre-request script's edits to these fields take the place of the stored ones.
  stream.headers = request.headers;
  stream.url = request.url;
  stream.body = request.body;
  stream.auth = request.auth;
  stream.query = request.query;
  stream.settings = request.settings;
  stream.variables = request.variables;
  // Variables are resolved from the same inputs the HTTP engine would get. A failure here ends the
  // request before any connection is made.
  auto variables = httprunner::ResolveVariables(inputs.values, &request, inputs.environmentId, inputs.privateValues,
                                                inputs.runExtracted);
  if (!variables.ok()) return {{}, variables.error()};

  const bool socket = protocol == "websocket" || protocol == "ws";
  if (socket) {
    std::lock_guard lock(mu_);
    // Messages left over from an earlier socket are cleared, so a new socket run starts with an
    // empty queue.
    if (job.outgoing) job.outgoing->clear();
  }
  // The sender lives on this frame and is handed to Run only by pointer, so it is only used while
  // Run is in progress.
  JobOutgoing outgoing(*this, job);
  protocols::Options options;
  options.directory = run.directory;
  options.variables = std::move(*variables);
  options.secrets = inputs.privateValues;
  options.outgoing = socket ? &outgoing : nullptr;
  options.onEvent = [this, &job, socket](const protocols::Event& event) {
    Json entry = protocols::ToJson(event);
    if (event.data.size() > kEventPreviewData) entry["data"] = CutText(event.data, kEventPreviewData);
    std::lock_guard lock(mu_);
    // On a socket, any event other than "close" marks the socket active, and a "close" event marks
    // it inactive.
    if (socket) job.socketActive = event.kind != "close";
    job.AppendEvent(std::move(entry));
    owner_.changed();
  };
  protocols::RunOutcome outcome = protocols::Run(job.ctx, stream, options);
  {
    std::lock_guard lock(mu_);
    // The socket is reset to inactive after Run, whether it ended by a close event, an error or
    // cancellation.
    job.socketActive = false;
  }
  if (!outcome.status.ok()) return {{}, outcome.status.error()};

  const protocols::Result& streamed = outcome.result;
  httprunner::Result result;
  result.id = streamed.id;
  result.requestId = streamed.requestId;
  // The method shows the protocol name in upper case, so "ws" becomes "WS".
  result.method = ToUpperASCII(protocol);
  result.url = streamed.url;
  result.status = streamed.status;
  result.statusText = streamed.statusText;
  result.headers = streamed.headers;
  result.body = streamed.body;
  result.bytes = streamed.bytes;
  result.duration = streamed.duration;
  result.startedAt = streamed.startedAt;
  result.error = streamed.error;
  return {std::move(result), std::nullopt};
}

}  // namespace corvane::app
