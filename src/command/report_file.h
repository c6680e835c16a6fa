// The files the reports of `run` go to. A path is checked before anything is sent, so a run
// that could not keep its report does not run at all, and the report is written in one step
// (a temporary file renamed over the target), so a reader never sees half a report.
//
// Thread-safety: functions act on the shared file system; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::command {

// Refuses a path that is a symbolic link or a folder, or whose folder cannot take a new file
// (missing, not a folder, or not writable), with a message that names the path.
Status CheckReportPath(const std::string& path);
// Replaces the file at path with text in one step.
Status WriteReport(const std::string& path, std::string_view text);

}  // namespace corvane::command
