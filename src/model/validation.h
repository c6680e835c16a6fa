// Validation of a workspace document: the one shape check that every edit, load, save and
// recovery passes the document through. It reports the first fault met, in a fixed order,
// as one user-facing message, and never changes the document. Keys it does not name are
// neither checked nor touched.
//
// Thread-safety: a pure function over a caller-owned value; safe from any thread.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "model/document.h"

namespace corvane::model {

// Checks a whole workspace document. Any JSON value is accepted as input (a root that is
// not an object simply fails); nothing throws.
Status Validate(const Json& doc);
// The same checks over a document held in pieces; each item's own checks were made when the
// item was built, so this costs a pass over the ids and references only.
Status Validate(const Document& doc);

}  // namespace corvane::model
