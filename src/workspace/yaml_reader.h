// The YAML text of one workspace file as a JSON object, the reading side of yaml_writer.h.
// libyaml's event parser reads the text and the tree is built as its events arrive, with an
// explicit stack of the open collections, so neither deep nesting nor aliases can exhaust
// the call stack. Scalars are typed as yaml_scalars.h says.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace corvane::workspace {

// Converts one YAML file into a JSON object: every number becomes a double, mapping keys must
// be strings, and an empty document (or one holding only null) is an empty object. Only the
// first document is read, and invalid UTF-8 becomes U+FFFD. Any other top level, a YAML
// syntax error, collections nested more than 500 deep, or an alias expansion far beyond the
// input's size fails with the reader's message.
Result<Json> Normalize(std::string_view yaml);
// Whether Normalize reads the text without replacing a byte: valid UTF-8, or a text that
// announces UTF-16 with its byte-order mark (which the reader decodes or refuses).
bool ReadsWithoutLoss(std::string_view yaml);

}  // namespace corvane::workspace
