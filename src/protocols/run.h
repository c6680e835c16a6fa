// Running one streaming request: the result is started before anything else (so that even
// a refused request has an id and a start time), the request is prepared, the protocol's
// handler exchanges messages under the request's time limit while the event sink records
// them, and the finishing rules turn the way the stream ended into the result's flags and
// error text.
//
// Thread-safety: Run may be called from any number of threads at once.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "protocols/types.h"

namespace corvane::protocols {

inline constexpr std::string_view kTimedOut = "요청 시간이 초과됐습니다";

struct RunOutcome {
  Result result;
  Status status;  // an error only when preparation failed
};

RunOutcome Run(const Context& ctx, const Request& request, const Options& options);

}  // namespace corvane::protocols
