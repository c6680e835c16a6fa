// The JUnit XML report of a run, the format CI systems read test results in: one test suite
// per request run (per iteration when there are several), one test case per check and per
// script test, a failure with the expected and actual values for a check that failed, and an
// error case for a request that could not be sent. Times are in seconds.
//
// Thread-safety: a pure function.
#pragma once

#include <string>

#include "command/run_report.h"

namespace corvane::command {

std::string JUnitReport(const RunReport& report);

}  // namespace corvane::command
