// The building blocks of Save: the files a document becomes, the flushed writes into the
// transaction folder, and the check of a target right before it is replaced or restored.
//
// Thread-safety: free functions; they act on the shared file system and hold no state.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "model/document.h"
#include "workspace/files_internal.h"

namespace corvane::workspace {

// The lines every saved ".gitignore" holds: local secrets, local overrides, the save's own
// transaction folders and macOS folder metadata stay out of the shared repository.
inline constexpr std::string_view kIgnoredLines[] = {".env", ".env.*", "*.local.yaml", ".corvane-txn-*", ".DS_Store"};

// The ".gitignore" text with each missing line of kIgnoredLines appended as "\n<line>\n".
// A line counts as present only as a whole line; nothing already there is changed.
std::string WithIgnoredLines(std::string_view gitignore);

// The files a validated document is saved as: one YAML file per request, folder and
// environment, "api-workspace.yaml" with the remaining root keys, and ".gitignore" (the
// current text given, completed by WithIgnoredLines). Fails on a YAML writer error, then on a
// file over 2 MiB, then on a total over 32 MiB.
Result<FileMap> DesiredFiles(const model::Document& document, std::string_view currentGitignore);

// Writes a new file of the transaction folder: missing parent folders are created (0700), the
// file is created exclusively (0600), written and flushed to disk before it is closed.
Status WriteSync(const std::string& path, std::string_view bytes);

// Checks a target right before the save touches it: a file expected to be absent must still
// be absent; an existing one must still read as a workspace file (2 MiB at most) with the
// expected digest. A read failure comes back as it is, any other difference as
// "다른 프로그램이 대상 파일을 변경했습니다".
Status ExpectFile(const std::string& path, const std::string& expectedDigest, bool mustExist);

}  // namespace corvane::workspace
