/*
 * Applies the per-run rules behind the script's host functions. Each call decodes JSON text,
 * scrubs it with the shared Scrubber and applies the header's limits, then either stores the item
 * in tests_ or logs_ or returns a refusal text. Secrets added through secret() go into that same
 * Scrubber, so later logs and tests of the run redact them. send hands the request to the caller's
 * function on a detached thread and waits on a shared slot until the outcome arrives or the
 * deadline ends.
 */
#include "scripting/hooks.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/utf8.h"

namespace corvane::scripting {
namespace {

// For example, Answer("error", "x") gives {"error":"x"}.
std::string Answer(std::string_view key, std::string_view text) {
  return EncodeJson(Json{{std::string(key), std::string(text)}});
}

// The outcome of one extra request, handed from its helper thread to the waiting run. The
// helper fills it even when nobody waits any more, so it never blocks.
struct SendSlot {
  std::mutex mu;
  std::condition_variable ready;
  bool done = false;
  corvane::Result<Response> outcome = Error("추가 요청 오류");
};

}  // namespace

HookState::HookState(Scrubber& secrets, SendRequestFunc send, corvane::Context deadline)
    : scrubber_(secrets), send_(std::move(send)), deadline_(std::move(deadline)) {}

std::optional<std::string> HookState::secret(std::string_view value) {
  // Empty and already known values are accepted without effect, and before the limits are checked,
  // so a known value still passes once 2000 are registered.
  if (value.empty() || scrubber_.contains(value)) return std::nullopt;
  if (scrubber_.size() >= kMaxScriptSecrets || value.size() > kMaxScriptSecretBytes) {
    return std::string(kSecretTooLarge);
  }
  scrubber_.add(std::string(value));
  // Rebuilt at once, so the next scrub in this run already redacts the new value.
  scrubber_.rebuild();
  return std::nullopt;
}

bool HookState::logsFull() const { return logs_.size() >= kMaxLogs || logBytes_ >= kLogBudgetBytes; }

std::optional<std::string> HookState::log(std::string level, std::string_view valuesJSON) {
  // A full state drops the line before decoding, so even text that is not JSON returns nullopt.
  if (logsFull()) return std::nullopt;
  if (valuesJSON.size() > kMaxLogJSONBytes) return std::string(kLogTooLarge);
  corvane::Result<Json> values = DecodeJson(valuesJSON);
  if (!values.ok() || !values->is_array()) return std::string("로그 값을 확인하세요");

  std::string message;
  bool first = true;
  // Each element is scrubbed on its own and the results are joined with single spaces. Strings
  // appear without quotes and other values as compact JSON, so ["a", 1, null] becomes: a 1 null.
  for (const Json& value : values->get_ref<const Json::array_t&>()) {
    const Json scrubbed = scrubber_.walk(value, "", 0);
    if (!first) message.push_back(' ');
    first = false;
    message += scrubbed.is_string() ? scrubbed.get<std::string>() : EncodeJson(scrubbed);
  }
  message = CutWithEllipsis(message, kMaxLogMessageBytes);
  // logsFull guarantees logBytes_ is below the budget here, so this cannot wrap; with seven
  // 8195-byte messages stored, 8171 bytes remain.
  const size_t remaining = kLogBudgetBytes - logBytes_;
  if (message.size() > remaining) message = RepairUTF8(std::string_view(message).substr(0, remaining));
  logBytes_ += message.size();
  logs_.push_back(Log{std::move(level), std::move(message)});
  return std::nullopt;
}

std::optional<std::string> HookState::test(std::string_view testJSON) {
  if (testsFull()) return std::string(kTooManyTests);
  if (testJSON.size() > kMaxTestJSONBytes) return std::string(kTestTooLarge);
  corvane::Result<Json> value = DecodeJson(testJSON);
  if (!value.ok()) return std::string("검사 결과를 확인하세요");
  corvane::Result<TestResult> decoded = DecodeTestResult(*value, Decoding::kLenient);
  if (!decoded.ok()) return std::string("검사 결과를 확인하세요");
  TestResult test = std::move(decoded).value();
  // Scrubbed before cutting, so a secret that crosses the cut point is still matched whole.
  test.name = scrubber_.text(test.name);
  test.error = scrubber_.text(test.error);
  if (test.expected.has_value()) test.expected = scrubber_.walk(*test.expected, "", 0);
  if (test.actual.has_value()) test.actual = scrubber_.walk(*test.actual, "", 0);
  // The name is cut as bytes; a split character shows as U+FFFD once encoded.
  if (test.name.size() > kMaxTestNameBytes) test.name.resize(kMaxTestNameBytes);
  test.error = CutWithEllipsis(test.error, kMaxTestErrorBytes);
  tests_.push_back(std::move(test));
  return std::nullopt;
}

std::string HookState::send(std::optional<std::string_view> requestJSON) {
  if (!send_) return Answer("compatibility", "pm.sendRequest (호출자가 네트워크 훅을 제공하지 않았습니다)");
  // Counted before the argument is checked, so malformed and oversized calls use up the ten as
  // well; calls made without a hook are not counted.
  if (++sendCalls_ > kMaxExtraRequests) return Answer("compatibility", "pm.sendRequest (최대 10회)");
  if (!requestJSON.has_value() || requestJSON->size() > kMaxExtraRequestBytes) {
    return Answer("error", "추가 요청이 너무 큽니다.");
  }
  corvane::Result<Json> value = DecodeJson(*requestJSON);
  corvane::Result<Request> request =
      value.ok() ? DecodeRequest(*value, Decoding::kLenient) : corvane::Result<Request>(value.error());
  if (!request.ok()) return Answer("error", "추가 요청 형식을 확인하세요.");

  // Shared with the helper, so the slot outlives this call when the deadline wins and the helper
  // finishes later.
  auto slot = std::make_shared<SendSlot>();
  try {
    std::thread([slot, send = send_, deadline = deadline_, request = std::move(request).value()] {
      corvane::Result<Response> outcome = Error("추가 요청 오류");
      try {
        outcome = send(deadline, request);
      } catch (...) {
        outcome = Error("추가 요청 오류");
      }
      std::lock_guard<std::mutex> lock(slot->mu);
      slot->outcome = std::move(outcome);
      slot->done = true;
      slot->ready.notify_all();
    }).detach();
  } catch (const std::exception&) {
    return Answer("error", "추가 요청을 완료하지 못했습니다.");
  }

  // Notifying while holding slot->mu keeps the wake-up from falling between the waiter's predicate
  // check and its sleep.
  const auto wake = deadline_.OnDone([slot] {
    std::lock_guard<std::mutex> lock(slot->mu);
    slot->ready.notify_all();
  });
  std::unique_lock<std::mutex> lock(slot->mu);
  slot->ready.wait(lock, [&] { return slot->done || deadline_.done(); });
  const bool done = slot->done;
  corvane::Result<Response> outcome = slot->outcome;
  lock.unlock();
  deadline_.RemoveCallback(wake);

  if (!done) return Answer("error", "추가 요청 제한 시간을 초과했습니다.");
  if (!outcome.ok()) return Answer("error", "추가 요청을 완료하지 못했습니다.");
  const Json response = ToJson(*outcome);
  if (EncodedJsonSize(response) > kMaxExtraResponseBytes) return Answer("error", "추가 요청 응답이 너무 큽니다.");
  return "{\"response\":" + EncodeJson(response) + "}";
}

}  // namespace corvane::scripting
