// Edit commands: every structural or content change a user makes to a workspace document
// (adding, changing, duplicating and removing requests, folders and environments, renaming
// the workspace, switching scripts on) arrives as one small JSON command and is carried out
// here. An edit never changes the document it is given: it returns a complete new document
// that has passed Validate, or the error that stopped it. A "batch" command applies its
// inner commands in order and must pass through states that are each valid on their own;
// the first failure ends it and nothing of it is kept. History (undo and redo) belongs to
// the caller.
//
// Thread-safety: a pure function over caller-owned values; safe from any thread.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "model/document.h"

namespace corvane::model {

// Applies one edit command ({"type": ..., "args": {...}} or {"type": "batch",
// "commands": [...]}) to a copy of the document and returns the validated result.
Result<Json> Apply(const Json& document, const Json& command);
// The same on a document held in pieces: the result shares every item the command did not
// change with the given document.
Result<Document> Apply(const Document& document, const Json& command);

}  // namespace corvane::model
