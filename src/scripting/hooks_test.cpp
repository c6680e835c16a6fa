/*
 * Exercises HookState directly, without an engine. The fixture's scrubber starts with the single
 * secret "s3cr3t", and its request function is empty unless SendTest passes one that picks its
 * behavior from the request URL. The last test builds its own state on a cancellable context, to
 * show that send answers once the deadline ends without waiting for the request function.
 */
#include "scripting/hooks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace corvane::scripting {
namespace {

class HookStateTest : public ::testing::Test {
 protected:
  explicit HookStateTest(SendRequestFunc send = {})
      : hooks_(secrets_, std::move(send), corvane::Context::Background()) {}
  // The count starts at one, which the secret test relies on to reach exactly 2000.
  Scrubber secrets_ = NewScrubber({{"key", "s3cr3t"}});
  HookState hooks_;
};

TEST_F(HookStateTest, LogsJoinValuesScrubAndStopQuietlyAt200) {
  EXPECT_FALSE(hooks_.log("info", R"(["text", 1, {"a":"s3cr3t"}, null, ["x"]])").has_value());
  ASSERT_EQ(hooks_.logs().size(), 1u);
  EXPECT_EQ(hooks_.logs()[0].level, "info");
  EXPECT_EQ(hooks_.logs()[0].message, R"(text 1 {"a":"[REDACTED]"} null ["x"])");
  // 199 more lines after the first make 200, which fills the state.
  for (int i = 1; i < 200; ++i) ASSERT_FALSE(hooks_.log("log", R"(["x"])").has_value());
  EXPECT_TRUE(hooks_.logsFull());
  EXPECT_FALSE(hooks_.log("log", "not even JSON").has_value());  // dropped before it is read
  EXPECT_EQ(hooks_.logs().size(), 200u);
}

TEST_F(HookStateTest, LogMessagesAreCutAndShareOneBudget) {
  // Longer than the 8192-byte message limit, so every line is cut.
  const std::string big(10000, 'x');
  ASSERT_FALSE(hooks_.log("log", EncodeJson(Json::array({big}))).has_value());
  // A string element is cut by the scrub to 8192 bytes plus "…", the whole message as well.
  EXPECT_EQ(hooks_.logs()[0].message, std::string(8192, 'x') + "…");
  while (!hooks_.logsFull()) {
    ASSERT_FALSE(hooks_.log("log", EncodeJson(Json::array({big}))).has_value());
  }
  size_t used = 0;
  for (const Log& log : hooks_.logs()) used += log.message.size();
  EXPECT_EQ(used, 65536u);  // the crossing call was cut to what was left
  // Each full line is 8192 bytes plus the three-byte "…", 8195 in all. Seven fit in 57365 bytes,
  // and the eighth is cut to the 8171 bytes left, without an ellipsis.
  EXPECT_EQ(hooks_.logs().back().message, std::string(65536 - 7 * (8192 + 3), 'x'));
}

TEST_F(HookStateTest, BadLogCallsThrow) {
  EXPECT_EQ(hooks_.log("log", R"({"not":"a list"})"), "로그 값을 확인하세요");
  EXPECT_EQ(hooks_.log("log", "[1,"), "로그 값을 확인하세요");
  EXPECT_EQ(hooks_.log("log", "[\"" + std::string(4194304, 'x') + "\"]"), "로그 데이터가 너무 큽니다");
  EXPECT_TRUE(hooks_.logs().empty());
}

TEST_F(HookStateTest, TestsAreScrubbedCutAndLimitedTo200) {
  const Json test = {{"name", "uses s3cr3t " + std::string(900, 'n')},
                     {"passed", false},
                     {"error", std::string(5000, 'e')},
                     {"expected", {{"password", "p"}}},
                     {"actual", "s3cr3t"},
                     {"unknown", "ignored"}};
  ASSERT_FALSE(hooks_.test(EncodeJson(test)).has_value());
  const TestResult& recorded = hooks_.tests().at(0);
  // "uses [REDACTED] " is 16 bytes, so the 800-byte cut keeps 784 of the 900 'n's.
  EXPECT_EQ(recorded.name, "uses [REDACTED] " + std::string(800 - 16, 'n'));
  EXPECT_EQ(recorded.error, std::string(4096, 'e') + "…");
  EXPECT_EQ(EncodeJson(*recorded.expected), R"({"password":"[REDACTED]"})");
  EXPECT_EQ(*recorded.actual, "[REDACTED]");

  // A number as the name fails the lenient decoding, as does JSON that is cut off.
  EXPECT_EQ(hooks_.test(R"({"name":1})"), "검사 결과를 확인하세요");
  EXPECT_EQ(hooks_.test("{"), "검사 결과를 확인하세요");
  // One test was recorded above and the malformed calls recorded nothing, so 199 more reach the
  // limit.
  for (int i = 1; i < 200; ++i) ASSERT_FALSE(hooks_.test(R"({"name":"t","passed":true})").has_value());
  EXPECT_EQ(hooks_.test(R"({"name":"t201","passed":true})"), "스크립트 검사는 최대 200개입니다");
  EXPECT_EQ(hooks_.tests().size(), 200u);
}

TEST_F(HookStateTest, SecretsGrowTheScrubberWithinLimits) {
  EXPECT_FALSE(hooks_.secret("").has_value());
  EXPECT_FALSE(hooks_.secret("s3cr3t").has_value());  // known already
  EXPECT_FALSE(hooks_.secret("fresh-one").has_value());
  EXPECT_EQ(secrets_.text("a fresh-one"), "a [REDACTED]");
  EXPECT_EQ(hooks_.secret(std::string(1048577, 'x')), "개인 비밀값 크기 제한을 초과했습니다");
  // After "s3cr3t" and "fresh-one", 1998 more values make 2000.
  for (int i = 2; i < 2000; ++i) ASSERT_FALSE(hooks_.secret("value-" + std::to_string(i)).has_value());
  EXPECT_EQ(secrets_.size(), 2000u);
  EXPECT_EQ(hooks_.secret("one-too-many"), "개인 비밀값 크기 제한을 초과했습니다");
  EXPECT_FALSE(hooks_.secret("value-7").has_value());  // known values are still fine
}

TEST_F(HookStateTest, WithoutANetworkHookEveryRequestIsACompatibilityRefusal) {
  EXPECT_EQ(hooks_.send(R"({"url":"http://x"})"),
            R"j({"compatibility":"pm.sendRequest (호출자가 네트워크 훅을 제공하지 않았습니다)"})j");
}

class SendTest : public HookStateTest {
 protected:
  SendTest()
      : HookStateTest([](const corvane::Context&, const Request& request) -> corvane::Result<Response> {
          if (request.url == "throw") throw std::runtime_error("hook crashed");
          if (request.url == "fail") return Error("connection refused: internal detail");
          if (request.url == "huge") return Response{200, "OK", 1, std::string(10485760, 'x'), {}};
          return Response{201, "Created", 2.5, "echo " + request.method, {Header{"a", "b", false, std::nullopt}}};
        }) {}
};

TEST_F(SendTest, AnswersWithResponseOrError) {
  EXPECT_EQ(hooks_.send(R"({"method":"PUT","url":"ok"})"),
            R"({"response":{"body":"echo PUT","code":201,"headers":[{"key":"a","value":"b"}],)"
            R"("responseTime":2.5,"status":"Created"}})");
  // The hook's message, with its internal detail, never reaches the answer.
  EXPECT_EQ(hooks_.send(R"({"url":"fail"})"), R"({"error":"추가 요청을 완료하지 못했습니다."})");
  EXPECT_EQ(hooks_.send(R"({"url":"throw"})"), R"({"error":"추가 요청을 완료하지 못했습니다."})");
  // The body alone is at the limit, so the encoded response with its other fields exceeds it.
  EXPECT_EQ(hooks_.send(R"({"url":"huge"})"), R"({"error":"추가 요청 응답이 너무 큽니다."})");
  EXPECT_EQ(hooks_.send(R"({"url":5})"), R"({"error":"추가 요청 형식을 확인하세요."})");
  EXPECT_EQ(hooks_.send(std::nullopt), R"({"error":"추가 요청이 너무 큽니다."})");
}

TEST_F(SendTest, EleventhRequestIsRefusedAlsoAfterMalformedOnes) {
  // Each malformed call still counts, so the eleventh is refused even though none got through.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(hooks_.send("not json"), R"({"error":"추가 요청 형식을 확인하세요."})");
  EXPECT_EQ(hooks_.send(R"({"url":"ok"})"), R"j({"compatibility":"pm.sendRequest (최대 10회)"})j");
}

TEST(HookSend, StopsWaitingWhenTheRunsDeadlineEnds) {
  // The hook ends the run's context itself and then blocks until the test lets it go: the
  // answer must come without waiting for the hook.
  corvane::Context deadline = corvane::Context::WithCancel(corvane::Context::Background());
  // Shared pointers keep the gate alive for the detached helper after the test returns.
  auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto released = std::make_shared<bool>(false);
  Scrubber secrets;
  HookState hooks(
      secrets,
      [deadline, gate, released](const corvane::Context&, const Request&) -> corvane::Result<Response> {
        // Ending the context from inside the hook makes the deadline end while send is still
        // waiting.
        deadline.Cancel();
        std::unique_lock<std::mutex> lock(gate->first);
        gate->second.wait(lock, [&] { return *released; });
        return Response{};
      },
      deadline);
  EXPECT_EQ(hooks.send(R"({"url":"slow"})"), R"({"error":"추가 요청 제한 시간을 초과했습니다."})");
  // Releasing the gate lets the helper thread finish.
  std::lock_guard<std::mutex> lock(gate->first);
  *released = true;
  gate->second.notify_all();
}

}  // namespace
}  // namespace corvane::scripting
