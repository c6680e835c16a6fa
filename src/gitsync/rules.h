// The rules the git data sync applies before git may touch a folder, those that need no git
// run: the remote, branch and author rules, the managed paths (the only paths the sync ever
// stages, commits, restores or deletes), and the workspace and working-file rules on disk.
// Every refusal is an Error with a stable upper-case code; GitError builds them.
//
// Thread-safety: pure functions and read-only looks at the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace corvane::gitsync {

// An error of the git data sync: the user's message, a stable code, and details (a JSON
// object, kept as its text, left empty when there are none).
Error GitError(std::string code, std::string message, const Json& details = Json::object());
// The details of an error of the git data sync as an object (empty when there are none).
Json ErrorDetails(const Error& error);

// A repository that may never be used as a data remote: a host and a path, both compared
// after the remote rule's normalisation.
struct DistributionRepository {
  std::string host;
  std::string path;
};
std::vector<DistributionRepository> DefaultDistributionRepositories();

// The trimmed remote address, or INVALID_REMOTE / DISTRIBUTION_REPOSITORY.
Result<std::string> ValidateDataRemote(
    std::string_view remote,
    const std::vector<DistributionRepository>& distribution = DefaultDistributionRepositories());

// Whether the sync owns a workspace-relative, slash-separated path.
bool IsManagedPath(std::string_view path);

// INVALID_BRANCH unless the name is a safe branch name.
corvane::Status ValidateBranch(std::string_view branch);

// The author's options ("-c", "user.name=…", "-c", "user.email=…"), or INVALID_AUTHOR.
Result<std::vector<std::string>> AuthorArgs(std::string_view name, std::string_view email);

// Text without surrounding white space; the pieces of git's NUL-separated listings.
std::string Trim(std::string_view text);
std::vector<std::string_view> SplitNul(std::string_view text);

// Whether target lies strictly inside base.
bool Within(std::string_view base, std::string_view target);

// A workspace file must be a regular file in the folder (NOT_API_WORKSPACE); then SafeWorking.
corvane::Status CheckWorkspace(const std::string& dir);
// The managed folders and files on disk are real folders and regular files, never links.
corvane::Status SafeWorking(const std::string& dir);

}  // namespace corvane::gitsync
