// Running one HTTP or GraphQL request end to end: prepare it, plan its checks, send it within
// its time, redirect and size budget, decode the response text by its declared character set,
// evaluate checks and extractions, hide secrets and return one Result. Transport problems
// (cancelled, timed out, too large, too many redirects, network or TLS failure) do not fail
// the call: they are recorded in the result's `error`, so a collection run can record them and
// go on. Only problems of the request itself are returned as errors.
//
// Redirects are followed here, not by the HTTP client, so that every target is checked like
// the request's own address and credentials never travel to another site: when the scheme or
// the host (with port) changes, sensitive and private headers are dropped for good.
//
// Thread-safety: Execute may run on many threads at once; it shares only the HTTP client's
// transport.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "httprunner/json_text.h"
#include "httprunner/result.h"
#include "httprunner/types.h"
#include "httprunner/variables.h"

namespace corvane::httprunner {

inline constexpr int64_t kMaxResponseBytes = 10485760;
inline constexpr size_t kReadChunkBytes = 32768;
inline constexpr int kMaxRedirects = 20;

inline constexpr std::string_view kBadRequestBuild = "요청 주소와 본문 형식을 확인하세요";
inline constexpr std::string_view kCancelled = "요청을 취소했습니다.";
inline constexpr std::string_view kTimedOut = "요청 제한 시간을 초과했습니다.";
inline constexpr std::string_view kResponseTooLarge = "응답이 최대 크기 10MiB를 초과했습니다.";
inline constexpr std::string_view kTooManyRedirects = "리디렉션 횟수가 너무 많습니다.";
inline constexpr std::string_view kRequestFailed = "요청을 완료하지 못했습니다. 주소와 네트워크 연결을 확인하세요.";

// Told the body bytes read so far and the declared length (-1 when the response declares
// none) after every chunk of the body.
using ProgressCallback = std::function<void(int64_t read, int64_t declared)>;

// What a request is run with: the variable sources and an optional progress callback.
struct RunInputs {
  Workspace values;
  std::string environmentId;
  VariableMap privateValues;
  VariableMap runExtracted;
  ProgressCallback progress;
};

// The result of a run, and an error only when the request itself could not be prepared,
// planned or built (the result is then empty or partial).
struct Executed {
  Result result;
  Status status;
  // The private body read as JSON, when it is JSON, for whoever looks at it further.
  std::optional<JsonText> json;
};

Executed Execute(const Context& ctx, const RunInputs& inputs, const Request& request);

// Why an exchange failed, as far as its message is concerned.
struct TransportFailure {
  bool cancelled = false;         // the caller's context was cancelled
  bool timedOut = false;          // the request's time limit (or the caller's deadline) passed
  bool bodyTooLarge = false;      // the body passed 10 MiB
  bool tooManyRedirects = false;  // a 21st redirect was asked for
};

// The message of a failed exchange, decided in the order of the fields above.
std::string TransportError(const TransportFailure& failure);

// The standard reason phrase of a status code, empty for codes the standard does not name.
std::string_view StatusText(int status);

}  // namespace corvane::httprunner
