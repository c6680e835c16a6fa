/*
 * Tests the script runner through RunWithPrelude with a small prelude in place of the
 * compatibility script, so test scripts call the host functions through `host` and set `snapshot`
 * to decide what the runner reads back. Each test runs one script with a chosen Context and cancel
 * context, then checks the RunOutcome: status message, the error text the result repeats, recorded
 * logs and tests, and raw and scrubbed changes. Only the last test calls Run itself, with the
 * embedded Chai and compatibility script.
 */
#include "scripting/run.h"

#include <gtest/gtest.h>

#include "scripting/assets.h"

namespace corvane::scripting {
namespace {

// Stands in for the compatibility script: hands the host functions to the test scripts as
// `host` and answers the snapshot with whatever the script left in `snapshot`.
constexpr const char* kTestPrelude = R"(
var host = { log: __zintLog, test: __zintTest, secret: __zintSecret, send: __zintSend,
             input: JSON.parse(__zintInput) };
var snapshot = '{"environment":{}}';
function __zintSnapshot() { return typeof snapshot === 'string' ? snapshot : JSON.stringify(snapshot); }
function log() { host.log('log', JSON.stringify(Array.prototype.slice.call(arguments))); }
)";

// Every test but the last runs through here: a background context that is never cancelled, a
// default Context unless one is given, and kTestPrelude as the only program ahead of the script.
RunOutcome RunScript(std::string_view script, Context context = {},
                     const corvane::Context& cancel = corvane::Context::Background()) {
  return RunWithPrelude(cancel, script, context, {Program{"test-prelude.js", nullptr, 0, kTestPrelude}});
}

// Only the message texts, in recording order; as the expectations below show, the runner makes one
// message of a log() call's JSON argument list by joining the arguments with spaces.
std::vector<std::string> Messages(const Result& result) {
  std::vector<std::string> messages;
  for (const Log& log : result.logs) messages.push_back(log.message);
  return messages;
}

// Each case must fail with exactly this text, in the status and again in result.error. The last
// case is one byte over kMaxSnapshotBytes: a string snapshot is handed back as it is, so
// 'x'.repeat(4194305) gives 4194305 bytes against the 4194304 allowed.
TEST(ScriptRun, FailuresAndTheirMessages) {
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"throw new Error('boom')", "스크립트 오류: Error: boom"},
      {"throw 42", "스크립트 오류: 42"},
      {"new Promise(function () {})",
       "스크립트 오류: CompatibilityError: 완료되지 않은 비동기 스크립트는 지원하지 않습니다"},
      {"Promise.reject(new Error('lost')); 1", "스크립트 오류: 처리하지 않은 Promise 오류: Error: lost"},
      {"function f() { return f() + 1 } f()", "스크립트 오류: InternalError: stack overflow"},
      {"__zintSnapshot = 'not a function'", "스크립트 결과를 읽지 못했습니다"},
      {"__zintSnapshot = function () { throw new Error('snap') }", "스크립트 오류: Error: snap"},
      {"snapshot = 'not json'", "스크립트 변경 값을 읽지 못했습니다"},
      {"snapshot = '[1]'", "스크립트 변경 값을 읽지 못했습니다"},
      {"snapshot = { request: { method: 5 } }", "스크립트 변경 값을 읽지 못했습니다"},
      {"snapshot = { nextRequest: 5 }", "스크립트 변경 값을 읽지 못했습니다"},
      {"snapshot = 'x'.repeat(4194305)", "스크립트 변경 값은 합계 4MiB까지 지원합니다"},
  };
  for (const auto& c : cases) {
    RunOutcome outcome = RunScript(c.script);
    ASSERT_FALSE(outcome.status.ok()) << c.script;
    EXPECT_EQ(outcome.status.error().message(), c.error) << c.script;
    EXPECT_EQ(outcome.result.error, c.error) << c.script;
  }
  // Only the prefix is pinned, since the engine's own wording follows it; rfind at position 0
  // returns 0 exactly when the text starts with the prefix.
  RunOutcome syntax = RunScript("var = ;");
  EXPECT_EQ(syntax.result.error.rfind("스크립트 오류: SyntaxError", 0), 0u) << syntax.result.error;
}

// Each promise settles during the run, so its callback's log is recorded and neither the pending
// nor the unhandled-rejection failure above is reported.
TEST(ScriptRun, PromisesThatSettleWithinTheRunAreFine) {
  for (const char* script : {"(async function () { await Promise.resolve(1); log('done') })()",
                             "var p = Promise.reject(new Error('x')); p.catch(function () { log('done') }); p",
                             "Promise.resolve(2).then(function () { log('done') })"}) {
    RunOutcome outcome = RunScript(script);
    EXPECT_TRUE(outcome.status.ok()) << script << ": " << outcome.result.error;
    EXPECT_EQ(Messages(outcome.result), std::vector<std::string>{"done"}) << script;
  }
}

// 400 nested calls stay within the engine's stack, unlike the endless recursion above.
TEST(ScriptRun, DeepButBoundedRecursionRuns) {
  RunOutcome outcome = RunScript("function f(n) { return n === 0 ? 0 : 1 + f(n - 1) } log(f(400))");
  EXPECT_TRUE(outcome.status.ok()) << outcome.result.error;
  EXPECT_EQ(Messages(outcome.result), std::vector<std::string>{"400"});
}

TEST(ScriptRun, EndlessLoopEndsAtTheTimeLimitKeepingEarlierLogs) {
  // The limit leaves room for the engine's start on a loaded machine, so that 'before' is
  // always logged before it passes; the loop itself never ends on its own.
  Context context;
  context.timeoutMS = 1000;
  RunOutcome outcome = RunScript("log('before'); for (;;) {}", context);
  EXPECT_EQ(outcome.status.error().message(), "스크립트 실행을 취소했거나 제한 시간을 초과했습니다");
  EXPECT_EQ(Messages(outcome.result), std::vector<std::string>{"before"});
  // The duration is filled even though the run failed.
  EXPECT_GT(outcome.result.duration, 0);

  // An endless chain of promise jobs ends the same way.
  outcome = RunScript("(function next() { Promise.resolve().then(next) })()", context);
  EXPECT_EQ(outcome.status.error().message(), "스크립트 실행을 취소했거나 제한 시간을 초과했습니다");
}

// Cancelled before the call: the run reports the same text as a timeout and records nothing.
TEST(ScriptRun, CancelledCallerEndsTheRun) {
  const corvane::Context cancelled = corvane::Context::WithCancel(corvane::Context::Background());
  cancelled.Cancel();
  RunOutcome outcome = RunScript("log('never')", {}, cancelled);
  EXPECT_EQ(outcome.status.error().message(), "스크립트 실행을 취소했거나 제한 시간을 초과했습니다");
  EXPECT_TRUE(outcome.result.logs.empty());
}

TEST(ScriptRun, UnboundedAllocationFailsTheRunOnly) {
  // Under a sanitizer on a busy machine filling the memory takes a while: the longest time
  // limit a script may have keeps the limit out of it.
  Context context;
  context.timeoutMS = 5000;
  // Each pass keeps another 65536-element array, so only the engine's memory limit ends the loop;
  // it comes back as an ordinary script error and the test process goes on.
  RunOutcome outcome = RunScript("var all = []; for (;;) all.push(new Array(65536).fill(all.length))", context);
  EXPECT_EQ(outcome.status.error().message(), "스크립트 오류: InternalError: out of memory");
}

// Each case breaks one limit and is refused before the script runs, so no log appears: 5001 and 9
// lie just outside 10 to 5000 ms, the variables hold 32 MiB, and "log('ran')//" (12 bytes) plus
// 262132 x and one y makes 262145 bytes, one over 256 KiB.
TEST(ScriptRun, InputIsRefusedBeforeAnythingRuns) {
  Context tooSlow;
  tooSlow.timeoutMS = 5001;
  Context tooFast;
  tooFast.timeoutMS = 9;
  Context tooLarge;
  tooLarge.variables = {{"big", std::string(33554432, 'x')}};
  const struct {
    std::string script;
    Context context;
    const char* error;
  } cases[] = {
      {"log('ran')", tooSlow, "스크립트 제한 시간은 10~5000ms입니다"},
      {"log('ran')", tooFast, "스크립트 제한 시간은 10~5000ms입니다"},
      {"log('ran')", tooLarge, "스크립트 데이터 크기 제한을 초과했습니다"},
      {"log('ran')//" + std::string(262144 - 12, 'x') + "y", {}, "스크립트는 최대 256KiB입니다"},
  };
  for (const auto& c : cases) {
    RunOutcome outcome = RunScript(c.script, c.context);
    EXPECT_EQ(outcome.status.error().message(), c.error);
    EXPECT_TRUE(outcome.result.logs.empty());
  }
  // Without the y the script is exactly 262144 bytes, the largest accepted.
  RunOutcome largest = RunScript("log('ran')//" + std::string(262144 - 12, 'x'));
  EXPECT_TRUE(largest.status.ok()) << largest.result.error;
  EXPECT_EQ(Messages(largest.result), std::vector<std::string>{"ran"});
}

// 2001 is one over the limit; this refusal alone leaves the result empty, with no duration and no
// error text.
TEST(ScriptRun, RefusedSecretsGiveAnEmptyResult) {
  Context context;
  for (int i = 0; i < 2001; ++i) context.secrets["s" + std::to_string(i)] = "v";
  RunOutcome outcome = RunScript("log('ran')", context);
  EXPECT_EQ(outcome.status.error().message(), "개인 비밀값은 최대 2000개입니다");
  EXPECT_EQ(outcome.result.duration, 0);
  EXPECT_EQ(outcome.result.error, "");
}

// The secret is registered after the log line and the test were recorded, yet both come back
// scrubbed, so scrubbing applies to the whole outcome rather than to each item as it is recorded.
// At 8 characters the secret is also searched for inside texts.
TEST(ScriptRun, SecretRegisteredLateIsScrubbedFromEverythingShown) {
  RunOutcome outcome = RunScript(R"(
    log('key is abcd1234');
    host.test(JSON.stringify({ name: 'sees abcd1234', passed: false, error: 'got abcd1234', actual: ['abcd1234'] }));
    host.secret('abcd1234');
    throw new Error('abcd1234 leaked');
  )");
  EXPECT_EQ(outcome.status.error().message(), "스크립트 오류: Error: [REDACTED] leaked");
  EXPECT_EQ(Messages(outcome.result), std::vector<std::string>{"key is [REDACTED]"});
  const TestResult& test = outcome.result.tests.at(0);
  EXPECT_EQ(test.name, "sees [REDACTED]");
  EXPECT_EQ(test.error, "got [REDACTED]");
  EXPECT_EQ(EncodeJson(*test.actual), R"(["[REDACTED]"])");
}

// result.changes keep the script's values for use; preview and nextRequest are scrubbed. 'copy'
// equals the secret, 'password' stands under a private name, and in the URL token is a private
// parameter while q's value is exactly the secret; the query is re-encoded with q first and
// brackets percent-encoded.
TEST(ScriptRun, ChangesComeBackRawAndScrubbedForDisplay) {
  Context context;
  context.secrets = {{"api", "tok-12345"}};
  RunOutcome outcome = RunScript(R"(
    snapshot = { request: { method: 'GET', url: 'http://h/?token=x&q=tok-12345' },
                 environment: { copy: 'tok-12345', password: 'pw' },
                 nextRequest: 'go tok-12345', nextRequestSet: true };
  )",
                                 context);
  ASSERT_TRUE(outcome.status.ok()) << outcome.result.error;
  const Result& result = outcome.result;
  EXPECT_EQ(result.changes.environment["copy"], "tok-12345");
  EXPECT_EQ(result.changes.environment["password"], "pw");
  EXPECT_EQ(result.preview.environment["copy"], "[REDACTED]");
  EXPECT_EQ(result.preview.environment["password"], "[REDACTED]");
  EXPECT_EQ(result.preview.request.url, "http://h/?q=%5BREDACTED%5D&token=%5BREDACTED%5D");
  EXPECT_EQ(result.nextRequest, "go [REDACTED]");
  EXPECT_TRUE(result.nextRequestSet);
}

// Each host function refuses input over its limit with a TypeError the script can catch, and the
// run still succeeds. The endless host.test loop ends on the 201st call with 200 tests kept; the
// log text is one byte over 4 MiB, '{}' is no argument list, and the secret is one byte over 1
// MiB.
TEST(ScriptRun, HookRefusalsAreTypeErrorsTheScriptMayCatch) {
  RunOutcome outcome = RunScript(R"(
    function attempt(call) {
      try { call(); return 'no error'; } catch (e) { return (e instanceof TypeError) + ' ' + e.message; }
    }
    var results = [];
    results.push(attempt(function () { for (;;) host.test('{"name":"t","passed":true}'); }));
    results.push(attempt(function () { host.log('log', 'x'.repeat(4194305)); }));
    results.push(attempt(function () { host.log('log', '{}'); }));
    results.push(attempt(function () { host.secret('y'.repeat(1048577)); }));
    log.apply(null, results);
  )");
  ASSERT_TRUE(outcome.status.ok()) << outcome.result.error;
  EXPECT_EQ(Messages(outcome.result),
            std::vector<std::string>{"true 스크립트 검사는 최대 200개입니다 true 로그 데이터가 너무 큽니다 "
                                     "true 로그 값을 확인하세요 true 개인 비밀값 크기 제한을 초과했습니다"});
  EXPECT_EQ(outcome.result.tests.size(), 200u);
}

// The prelude parses __zintInput to get the phase, request and scopes; host.send hands its request
// to context.sendRequest and returns the answer as JSON with the response under `response`.
TEST(ScriptRun, TheScriptSeesItsInputAndMaySendExtraRequests) {
  Context context;
  context.phase = "pre";
  context.request.method = "POST";
  context.environment = {{"host", "example.com"}};
  context.sendRequest = [](const corvane::Context&, const Request& request) -> corvane::Result<Response> {
    return Response{200, "OK", 1, "answer to " + request.url, {}};
  };
  RunOutcome outcome = RunScript(R"(
    var answer = JSON.parse(host.send(JSON.stringify({ method: 'GET', url: 'http://x/' })));
    log(host.input.phase, host.input.request.method, host.input.environment.host, answer.response.body);
  )",
                                 context);
  ASSERT_TRUE(outcome.status.ok()) << outcome.result.error;
  EXPECT_EQ(Messages(outcome.result), std::vector<std::string>{"pre POST example.com answer to http://x/"});
}

// With the embedded programs, a failed Chai assertion becomes a failed test carrying Chai's
// message rather than a failed run, and the host globals are hidden from the user script.
TEST(ScriptRun, EmbeddedProgramsOfferChaiAndThePmApi) {
  RunOutcome outcome = scripting::Run(corvane::Context::Background(), R"(
    pm.test('chai is there', function () { pm.expect(chai.version).to.equal('4.3.8'); });
    pm.test('assertions fail', function () { pm.expect(1).to.equal(2); });
    console.log(typeof __zintLog, typeof __zintInput);
  )",
                                      Context{});
  ASSERT_TRUE(outcome.status.ok()) << outcome.result.error;
  ASSERT_EQ(outcome.result.tests.size(), 2u);
  EXPECT_TRUE(outcome.result.tests[0].passed);
  EXPECT_FALSE(outcome.result.tests[1].passed);
  EXPECT_EQ(outcome.result.tests[1].error, "expected 1 to equal 2");
  EXPECT_EQ(Messages(outcome.result), std::vector<std::string>{"undefined undefined"});
}

}  // namespace
}  // namespace corvane::scripting
