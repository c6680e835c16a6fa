// Drives the built executable in its script worker mode: one JSON object on standard input,
// one on standard output, exit status 0 for an answered run and 2 for refused input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_process.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Runs the built executable with the worker flag, passing the whole input as its standard input,
// and returns what it wrote and its exit status.
ProcessResult RunWorker(const std::string& input) { return RunProcess({Executable(), "--script-worker"}, input); }

// Builds a version 1 request with all five keys present; by default the context and secrets are
// empty objects and the limit is 2000 ms.
std::string Input(const std::string& code, json context = json::object(), int timeoutMS = 2000,
                  json secrets = json::object()) {
  // dump() gives compact JSON on a single line with no trailing newline.
  return json{{"version", 1}, {"code", code}, {"context", context}, {"secrets", secrets}, {"timeoutMS", timeoutMS}}
      .dump();
}

// Runs a script and gives the worker's answer.
json Answer(const std::string& input) {
  // Uses EXPECT rather than ASSERT, so a failed run is reported but the test still gets a value
  // and goes on to its own checks.
  ProcessResult r = RunWorker(input);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With exceptions turned off, output that is not valid JSON parses to a discarded value, which
  // is not an object, so the next check prints the raw output.
  json answer = json::parse(r.out, nullptr, false);
  EXPECT_TRUE(answer.is_object()) << r.out;
  return answer;
}

// Collects the message of each log entry, in the order the worker reported them.
std::vector<std::string> Messages(const json& answer) {
  std::vector<std::string> messages;
  for (const json& log : answer["result"]["logs"]) messages.push_back(log["message"].get<std::string>());
  return messages;
}

// Only the first case, one valid object followed by trailing whitespace, is accepted. Unknown
// keys, an unknown version, an unexpected request field, two documents, a second document after a
// newline, a truncated object and empty input each exit with status 2.
TEST(ScriptWorker, RefusesInputItDoesNotKnow) {
  const std::string valid = Input("1");
  const struct {
    std::string input;
    int exitCode;
  } cases[] = {
      {valid + " \n\t", 0},
      {R"({"version":1,"code":"1","extra":true})", 2},
      {R"({"version":2,"code":"1"})", 2},
      {R"({"version":1,"context":{"request":{"method":"GET","verb":"x"}}})", 2},
      {valid + valid, 2},
      {valid + "\n" + R"({"version":1})", 2},
      {"{", 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    ProcessResult r = RunWorker(c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.input;
    // A refused run writes nothing to standard output.
    if (c.exitCode != 0) {
      EXPECT_EQ(r.out, "") << c.input;
    }
  }
  // Refusals are reported on standard error as one JSON line with a trailing newline. The two
  // messages tell more than one document apart from a single document of the wrong shape.
  EXPECT_EQ(RunWorker(valid + valid).err, "{\"error\":\"작업자 입력은 한 개의 JSON이어야 합니다\"}\n");
  EXPECT_EQ(RunWorker(R"({"version":2})").err, "{\"error\":\"작업자 입력 형식을 확인하세요\"}\n");
}

TEST(ScriptWorker, AnswersWithResultAndPrivateChanges) {
  // The answer has exactly the two keys result and privateChanges; an error key appears only when
  // the run failed.
  const json answer = Answer(Input("pm.test('ok', function () {})", {{"phase", "post"}}));
  EXPECT_EQ(answer.size(), 2u) << answer.dump();  // no error key for a run that succeeded
  const json& result = answer["result"];
  // Every listed key is present even though this script logged nothing and changed nothing.
  for (const char* key : {"tests", "logs", "nextRequest", "nextRequestSet", "duration", "changes"}) {
    EXPECT_TRUE(result.contains(key)) << key;
  }
  EXPECT_FALSE(result.contains("error"));
  EXPECT_EQ(result["tests"], json::parse(R"([{"name":"ok","passed":true}])"));
  // privateChanges carries an environment even when the script did not touch it.
  EXPECT_TRUE(answer["privateChanges"].contains("environment"));
}

TEST(ScriptWorker, FailedScriptIsAnAnsweredRun) {
  const json answer = Answer(Input("console.log('before'); this is not javascript"));
  // rfind with position 0 only matches at the start, so this checks that the error begins with the
  // given prefix.
  EXPECT_EQ(answer["error"].get<std::string>().rfind("스크립트 오류: SyntaxError", 0), 0u) << answer.dump();
  // The same error text appears at the top level and inside result.
  EXPECT_EQ(answer["result"]["error"], answer["error"]);
  // The syntax error is found before anything runs.
  EXPECT_TRUE(answer["result"]["logs"].empty());
}

TEST(ScriptWorker, EndlessLoopEndsAtTheTimeLimitWithEarlierLogs) {
  // A 50 ms limit. The line logged before the loop must survive the cancellation.
  const json answer = Answer(Input("console.log('started'); while (true) {}", json::object(), 50));
  EXPECT_EQ(answer["error"], "스크립트 실행을 취소했거나 제한 시간을 초과했습니다");
  EXPECT_EQ(Messages(answer), std::vector<std::string>{"started"});
}

// The value is scrubbed from a line that was logged before the script stored it, so scrubbing
// happens after the run and not as each line is logged.
TEST(ScriptWorker, SecretStoredByTheScriptIsScrubbedFromEarlierLines) {
  const json answer = Answer(Input(R"(
    console.log('about to store', 'fresh-secret-42');
    pm.environment.set('x-api-key', 'fresh-secret-42');
    console.log('stored');
  )",
                                   {{"phase", "pre"}, {"environment", {{"host", "example.com"}}}}));
  EXPECT_EQ(Messages(answer), (std::vector<std::string>{"about to store [REDACTED]", "stored"}));
  // The public changes show the redaction marker, while privateChanges keep the real value next to
  // the untouched host.
  EXPECT_EQ(answer["result"]["changes"]["environment"]["x-api-key"], "[REDACTED]");
  EXPECT_EQ(answer["privateChanges"]["environment"]["x-api-key"], "fresh-secret-42");
  EXPECT_EQ(answer["privateChanges"]["environment"]["host"], "example.com");
}

// A caller secret is matched by its value. Here the script reads it under a different environment
// key and it is still redacted.
TEST(ScriptWorker, CallerSecretsNeverShow) {
  const json answer =
      Answer(Input("console.log('the vault says ' + pm.environment.get('plain'))",
                   {{"environment", {{"plain", "vault-value-7"}}}}, 2000, {{"VAULT", "vault-value-7"}}));
  EXPECT_EQ(Messages(answer), std::vector<std::string>{"the vault says [REDACTED]"});
}

TEST(ScriptWorker, TwoHundredTestsAndLogsAtMost) {
  const json logs = Answer(Input("for (let i = 0; i < 201; i++) console.log('line ' + i)"));
  EXPECT_FALSE(logs.contains("error"));
  ASSERT_EQ(logs["result"]["logs"].size(), 200u);
  EXPECT_EQ(logs["result"]["logs"][199]["message"], "line 199");

  // The 201st pm.test throws a TypeError that the script can catch, so the run goes on and the
  // error can be logged.
  const json tests = Answer(Input(R"(
    var caught = '';
    for (let i = 0; i < 200; i++) pm.test('test ' + i, function () {});
    try { pm.test('test 200', function () {}); } catch (e) { caught = e.name + ': ' + e.message; }
    console.log(caught);
  )"));
  EXPECT_EQ(tests["result"]["tests"].size(), 200u);
  EXPECT_EQ(Messages(tests), std::vector<std::string>{"TypeError: 스크립트 검사는 최대 200개입니다"});
}

}  // namespace
}  // namespace corvane::testing
