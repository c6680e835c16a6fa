// The HTML report of a run: one self-contained page (its style inline, no script, nothing
// fetched from elsewhere) with the totals and, for each request run, its status, time, size,
// checks and the response preview, hidden the way the job hides it.
//
// Thread-safety: a pure function.
#pragma once

#include <string>

#include "command/run_report.h"

namespace corvane::command {

std::string HtmlReport(const RunReport& report);

}  // namespace corvane::command
