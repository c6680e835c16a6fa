/*
 * Round-trips worker messages through the encoders and decoders and runs a table of inputs that
 * the strict input decoder must accept or refuse with one of its two messages. The output test
 * shows the scrubbed result and the raw changes travel side by side, and that unknown output
 * members are ignored while wrong types are not.
 */
#include "scripting/worker_protocol.h"

#include <gtest/gtest.h>

namespace corvane::scripting {
namespace {

constexpr std::string_view kMalformed = "작업자 입력 형식을 확인하세요";
constexpr std::string_view kNotOne = "작업자 입력은 한 개의 JSON이어야 합니다";

TEST(WorkerProtocol, InputRoundTrips) {
  Context context;
  context.phase = "pre";
  context.request = Request{"POST", "http://example.com", {Header{"a", "b", false, true}}, Json{{"mode", "raw"}}};
  context.response.code = 200;
  context.environment = {{"x", {{"free", "form"}}}};
  context.secrets = {{"token", "abcd"}};
  corvane::Result<std::string> text = EncodeWorkerInput("pm.test()", context, 1500);
  ASSERT_TRUE(text.ok());
  corvane::Result<WorkerInput> input = DecodeWorkerInput(*text);
  ASSERT_TRUE(input.ok()) << input.error().message();
  EXPECT_EQ(input->version, 1);
  EXPECT_EQ(input->code, "pm.test()");
  // The time limit and secrets are checked on their own because encoding sends them as separate
  // members, not inside the context.
  EXPECT_EQ(input->context.timeoutMS, 1500);
  EXPECT_EQ(input->context.secrets, context.secrets);
  EXPECT_EQ(EncodeJson(ToJson(input->context)), EncodeJson(ToJson(context)));
}

TEST(WorkerProtocol, InputIsReadStrictly) {
  const std::string valid = R"({"version":1,"code":"x","context":{"phase":"post","environment":{"any":1}},)"
                            R"("secrets":{"a":"b"},"timeoutMS":100})";
  // Each case pairs a text with the message it must fail with; an empty message means the text is
  // accepted.
  const struct {
    std::string text;
    std::string_view error;  // empty: accepted
  } cases[] = {
      {valid, ""},
      {"\n " + valid + " \r\n\t", ""},
      {R"({"version":1,"code":"x","extra":true})", kMalformed},
      {R"({"version":2,"code":"x"})", kMalformed},
      {R"({"code":"x"})", kMalformed},
      {R"({"version":"1"})", kMalformed},
      {R"({"version":1,"context":{"request":{"headers":[{"key":"a","other":1}]}}})", kMalformed},
      {R"({"version":1,"context":{"response":{"unknown":1}}})", kMalformed},
      {R"({"version":1,"context":{"extra":1}})", kMalformed},
      {R"({"version":1,"secrets":{"a":1}})", kMalformed},
      {R"({"version":1,"timeoutMS":1.5})", kMalformed},
      {R"({"version":1,"code":"x"})"
       "\n"
       R"({"version":1})",
       kNotOne},
      {valid + "x", kNotOne},
      {valid + "]", kNotOne},
      {R"({"version":1,"code":"x)", kMalformed},
      {R"({"version":1,"code":"}"} )", ""},
      {"", kMalformed},
      {"1", kMalformed},
      {"[]", kMalformed},
  };
  // ASSERT_FALSE stops at the first case that is wrongly accepted, before its error would be read.
  for (const auto& c : cases) {
    corvane::Result<WorkerInput> input = DecodeWorkerInput(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(input.ok()) << c.text << ": " << input.error().message();
    } else {
      ASSERT_FALSE(input.ok()) << c.text;
      EXPECT_EQ(input.error().message(), c.error) << c.text;
    }
  }
}

TEST(WorkerProtocol, OutputCarriesRawChangesBesideTheScrubbedResult) {
  WorkerOutput output;
  output.result.preview.environment = {{"token", "[REDACTED]"}};
  output.result.error = "failed";
  output.privateChanges.environment = {{"token", "abcd"}};
  output.error = "failed";
  const std::string text = EncodeJson(ToJson(output));
  corvane::Result<WorkerOutput> back = DecodeWorkerOutput(text);
  ASSERT_TRUE(back.ok());
  // Decoding keeps the preview's scrubbed value and the raw value apart, each under its own
  // member.
  EXPECT_EQ(back->result.preview.environment["token"], "[REDACTED]");
  EXPECT_EQ(back->privateChanges.environment["token"], "abcd");
  EXPECT_EQ(back->error, "failed");
  // Members the program does not know are ignored; a broken text is refused.
  EXPECT_TRUE(DecodeWorkerOutput(R"({"result":{"tests":[],"later":1},"new":true})").ok());
  EXPECT_FALSE(DecodeWorkerOutput(R"({"result":)").ok());
  // Lenient reading still refuses a member of the wrong type, here an object where a list of tests
  // is read.
  EXPECT_FALSE(DecodeWorkerOutput(R"({"result":{"tests":{}}})").ok());
}

}  // namespace
}  // namespace corvane::scripting
