// The host side of the functions a script engine instance offers the compatibility script:
// registering a further secret, recording a console line or a test outcome, and performing
// an extra request. They take and give JSON text only; this file holds their rules and
// limits, apart from the engine, and the runner binds them into each engine instance.
// A rule broken by the script comes back as the text of a TypeError for the binding to
// throw into the script, which may catch it.
//
// Thread-safety: one hook state belongs to one run and is called from its engine thread;
// only `send` starts a helper thread, which never touches the state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "scripting/scrubber.h"
#include "scripting/types.h"

namespace corvane::scripting {

inline constexpr size_t kMaxScriptSecrets = 2000;
inline constexpr size_t kMaxScriptSecretBytes = 1048576;
inline constexpr size_t kMaxTests = 200;
inline constexpr size_t kMaxTestJSONBytes = 4194304;
inline constexpr size_t kMaxTestNameBytes = 800;
inline constexpr size_t kMaxTestErrorBytes = 4096;
inline constexpr size_t kMaxLogs = 200;
inline constexpr size_t kMaxLogJSONBytes = 4194304;
inline constexpr size_t kMaxLogMessageBytes = 8192;
inline constexpr size_t kLogBudgetBytes = 65536;
inline constexpr int kMaxExtraRequests = 10;
inline constexpr size_t kMaxExtraRequestBytes = 1048576;
inline constexpr size_t kMaxExtraResponseBytes = 10485760;

class HookState {
 public:
  // `deadline` bounds the extra requests; `send` may be empty.
  HookState(Scrubber& secrets, SendRequestFunc send, corvane::Context deadline);

  // Registers a secret given as its string form.
  std::optional<std::string> secret(std::string_view value);

  // Whether a console line would be dropped anyway (200 lines, or the budget spent); the
  // binding asks first, so a dropped call costs nothing.
  bool logsFull() const;
  // Records a console line from the level and the JSON array of the logged values.
  std::optional<std::string> log(std::string level, std::string_view valuesJSON);

  // Whether 200 tests are recorded; the binding asks before it reads the argument.
  bool testsFull() const { return tests_.size() >= kMaxTests; }
  // Records one test outcome given as JSON.
  std::optional<std::string> test(std::string_view testJSON);

  // Performs an extra request given as JSON (nullopt: a text too large to read) and answers
  // with the JSON of an object holding exactly one of "compatibility", "error" or
  // "response". Every call counts towards the limit, malformed ones included.
  std::string send(std::optional<std::string_view> requestJSON);

  std::vector<TestResult>& tests() { return tests_; }
  std::vector<Log>& logs() { return logs_; }

 private:
  Scrubber& scrubber_;
  SendRequestFunc send_;
  corvane::Context deadline_;
  std::vector<TestResult> tests_;
  std::vector<Log> logs_;
  size_t logBytes_ = 0;
  int sendCalls_ = 0;
};

// Texts of the TypeErrors and answers, shared with the binding that pre-checks sizes.
inline constexpr std::string_view kSecretTooLarge = "개인 비밀값 크기 제한을 초과했습니다";
inline constexpr std::string_view kLogTooLarge = "로그 데이터가 너무 큽니다";
inline constexpr std::string_view kTestTooLarge = "검사 결과가 너무 큽니다";
inline constexpr std::string_view kTooManyTests = "스크립트 검사는 최대 200개입니다";

}  // namespace corvane::scripting
