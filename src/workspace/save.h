// Saving a workspace document into its folder. The folder is shared with git, file-sync
// services and other copies of the program, so the save is a small transaction: it refuses to
// overwrite changes it has not seen (the digests of the last load or save), stages every
// changed file and backs up the old one inside a private ".corvane-txn-<id>" folder, moves the
// files into place one at a time while checking each target, and on a failure puts back what
// it already changed. Only when that fails too does it keep the transaction folder with the
// backups and say so. Every written file is flushed to disk before it is moved into place, so
// a crash leaves either the old or the new content of each file; the transaction folder of a
// save that was killed is rolled back and removed by the next open or save of the folder.
//
// Thread-safety: saves of one Files handle must not overlap; the caller runs them one at a
// time.
#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "model/document.h"
#include "workspace/files.h"

namespace corvane::workspace {

// Writes the validated document into the folder (created when missing) in the layout Load
// reads. On success files.Directory becomes the resolved folder and files.baseline the digests
// of the workspace files now on disk; a failed save leaves both unchanged.
Status Save(Files& files, const std::string& folder, const model::Document& document);
// The same for a document given as one tree.
Status Save(Files& files, const std::string& folder, const Json& document);

}  // namespace corvane::workspace
