/*
 * Turns a RunReport into the terminal table: one row per kept entry with a mark, the method cut to
 * seven characters, the name padded to a fixed display width, the status, the duration and the
 * passed/total checks, followed by one totals line. Widths are measured in display columns from
 * UTF-8 sequence lengths, so Korean names line up with ASCII ones. Colour is added only through
 * painted, so with colour off the text has no escape bytes.
 */
#include "command/run_summary.h"

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"

namespace corvane::command {

namespace {

constexpr const char* kGreen = "\033[32m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kDim = "\033[2m";
constexpr const char* kReset = "\033[0m";
// Example: the name "목록 <전체> & \"따옴표\" #1" measures 25 columns (each Hangul syllable counts 2), so
// padded adds 7 spaces to reach 32.
constexpr size_t kNameWidth = 32;  // in characters; longer names are cut

// Display columns of a UTF-8 text, counting wide (Hangul, CJK) characters as two.
size_t columns(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    // A byte that starts no valid sequence counts as length 1 so the loop always advances;
    // sequences of 3 or more bytes are counted as two columns and shorter ones as one.
    const size_t length = std::max<size_t>(1, ValidSequenceLength(std::string_view(text).substr(i)));
    width += length >= 3 ? 2 : 1;
    i += length;
  }
  return width;
}

std::string padded(std::string text, size_t width) {
  if (columns(text) > width) {
    std::string cut;
    // Whole UTF-8 sequences are kept while the prefix still fits in width - 1 columns, so a
    // character is never split before the ellipsis.
    for (size_t i = 0; i < text.size();) {
      const size_t length = std::max<size_t>(1, ValidSequenceLength(std::string_view(text).substr(i)));
      if (columns(cut + text.substr(i, length)) > width - 1) break;
      cut += text.substr(i, length);
      i += length;
    }
    text = cut + "…";
  }
  // std::min keeps the subtraction from wrapping when the text is still wider than width; no
  // padding is added then.
  return text + std::string(width - std::min(width, columns(text)), ' ');
}

std::string painted(const std::string& text, const char* colour, bool on) { return on ? colour + text + kReset : text; }

}  // namespace

bool SummaryColour(const char* noColor) { return noColor == nullptr || noColor[0] == '\0'; }

std::string RunSummary(const RunReport& report, bool colour) {
  std::string out;
  char line[256];
  for (const ReportEntry& entry : report.entries) {
    const bool failed = entry.Failed();
    std::string name = RepairUTF8(entry.name);
    if (report.iterations > 1) name += " #" + std::to_string(entry.iteration);
    out += painted(failed ? "✗" : "✓", failed ? kRed : kGreen, colour) + " ";
    // The method is cut to seven bytes first, so a long method cannot push the name column out of
    // line.
    std::snprintf(line, sizeof line, "%-7s ", entry.method.substr(0, 7).c_str());
    out += line + padded(name, kNameWidth) + " ";
    // A status of 0 (nothing received) prints "-", and the duration is rounded to whole
    // milliseconds.
    std::snprintf(line, sizeof line, "%5s %8.0f ms  %d/%zu",
                  entry.status != 0 ? std::to_string(entry.status).c_str() : "-", entry.durationMs,
                  entry.PassedChecks(), entry.checks.size());
    out += line;
    if (!entry.error.empty()) out += "  " + painted(RepairUTF8(entry.error), kRed, colour);
    out += "\n";
  }
  const int failed = report.FailedEntries();
  const int requests = static_cast<int>(report.entries.size());
  std::snprintf(line, sizeof line, "요청 %d개: 통과 %d, ", requests, requests - failed);
  out += line + painted("실패 " + std::to_string(failed), failed > 0 ? kRed : kGreen, colour);
  std::snprintf(line, sizeof line, ", 검사 %d/%d · %.2f초", report.PassedChecks(), report.Checks(), report.wallSeconds);
  out += line;
  // completed can exceed the kept entries when older results were dropped; the dimmed note then
  // gives both the shown and the completed count.
  if (report.completed > requests) {
    out += painted(" (최근 " + std::to_string(requests) + "개만 표시, 전체 " + std::to_string(report.completed) + "개)",
                   kDim, colour);
  }
  return out + "\n";
}

}  // namespace corvane::command
