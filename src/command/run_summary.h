// The short table `run` shows a person at a terminal after its progress line: one row per
// request run (a mark, method, name, status, time, checks passed out of all), then the
// totals and the wall time. It goes to standard error only, so what scripts read on standard
// output never changes.
//
// Thread-safety: a pure function.
#pragma once

#include <string>

#include "command/run_report.h"

namespace corvane::command {

// The table as text; coloured with ANSI escapes when colour is true.
std::string RunSummary(const RunReport& report, bool colour);
// Whether the terminal summary may use colour: not when NO_COLOR is set to anything non-empty.
bool SummaryColour(const char* noColor);

}  // namespace corvane::command
