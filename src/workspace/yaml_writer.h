// The YAML text of one workspace file. The writer walks a JSON tree and writes block-style
// YAML with mapping keys in byte order, the way Normalize reads it back: every string whose
// plain form a YAML reader could take for something else (a number, a boolean, null, a YAML
// 1.1 word such as "yes", an indicator, a comment, text with surrounding spaces or control
// characters) is double-quoted with escapes, and multi-line texts become literal blocks
// when that carries them exactly, so that scripts stay readable in a diff. Reading the text
// with Normalize gives back the same tree; invalid UTF-8 is written as U+FFFD, as the JSON
// encoding does.
//
// Thread-safety: a pure function.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace corvane::workspace {

// Arrays and objects nested deeper than this are refused: the reader gives up on documents
// nested about 500 deep, so writing one would make the folder impossible to open again.
inline constexpr size_t kMaxYamlDepth = 400;

// The message of toYAML when the text grows past its byte limit.
inline constexpr std::string_view kYamlTooLarge = "yaml: the written text passes its size limit";

// Writes the value as a YAML document (a line feed ends every line). Stops with kYamlTooLarge
// as soon as the text passes maxBytes, so a hostile tree cannot make it grow without bound.
// Numbers that are not finite and nesting deeper than kMaxYamlDepth are refused.
Result<std::string> toYAML(const Json& value, size_t maxBytes = std::numeric_limits<size_t>::max());

}  // namespace corvane::workspace
