// The git data sync: a workspace folder kept in a git data repository and exchanged with a
// remote through the git command-line tool. Service owns the tool: it finds it, gives every
// run the same scrubbed environment and fixed options, hands credentials to git only through
// its environment, caps, redacts and times its output, and serialises the operations on one
// folder. Status, Clone and Init inspect or create a repository; Sync, Resolve and Abort
// exchange it with its remote and settle conflicts. Every refusal is an Error with a stable
// code (errors.h); git's own files are never read or written here, only through git.
//
// Thread-safety: a Service may be used from any number of threads; operations on one folder
// run one at a time (a process-wide lock per folder), on different folders in parallel.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "gitsync/rules.h"
#include "gitsync/status.h"

namespace corvane::gitsync {

// Never serialised, logged or returned.
struct Credential {
  std::string username;
  std::string password;
};

struct Author {
  std::string name;
  std::string email;
};

struct Config {
  std::string gitExecutable = {};  // may be empty
  std::string gitDirectory = {};   // a git installation with bin/git and libexec/git-core; may be empty
  std::string privateRoot = {};    // the service's own files; empty for the default
  // The credential for a remote URL of a workspace folder.
  std::function<Result<Credential>(const Context&, const std::string& folder, const std::string& url)> credentials = {};
  // Whether the workspace in a folder loads.
  std::function<corvane::Status(const std::string& folder)> validateWorkspace = {};
  // Whether the content is valid for a workspace-relative path.
  std::function<corvane::Status(const std::string& path, std::string_view content)> validateContent = {};
  // The program's own distribution repositories, never accepted as a data remote.
  std::vector<DistributionRepository> distribution = DefaultDistributionRepositories();
};

struct StatusParams {
  std::string directory;
};
struct CloneParams {
  std::string url;
  std::string directory;
  std::string branch;
};
struct InitParams {
  std::string directory;
  std::string url;
  std::string branch;
  Author author;
};
struct SyncParams {
  std::string directory;
  std::string message;
  Author author;
};
struct ResolveParams {
  std::string directory;
  std::string path;
  std::string choice;  // "ours", "theirs" or "manual"
  std::string content;
};
struct AbortParams {
  std::string directory;
};

// A status together with the operation's error. With an error the status holds only what was
// known when it happened and must not be shown as the repository's state.
struct Outcome {
  Status status;
  std::optional<Error> error;
  bool ok() const { return !error.has_value(); }
};

// One entry of git's index.
struct IndexEntry {
  std::string mode;
  std::string oid;
  int stage = 0;
  std::string path;
};
Json ToJson(const std::vector<IndexEntry>& entries);

// Written when a sync's merge stops on conflicts: proof that the merge in progress is the
// sync's own. originalHead is the local commit, so the local side of every conflict stays
// reachable until the merge is completed or aborted.
struct MergeRecord {
  std::string directory;
  std::string originalHead;
  std::string mergeHead;
  std::string branch;
  std::vector<IndexEntry> unmanagedIndex;
  std::string createdAt;
};

// git status --porcelain=v1 -z and git ls-files --stage -z, parsed.
std::vector<Change> ParseChanges(std::string_view output);
std::vector<IndexEntry> ParseIndex(std::string_view output);

// The options of one git run.
struct RunOptions {
  std::string remote = {};            // the URL that credentials are looked up for; empty for none
  std::string credentialFolder = {};  // the workspace the credentials belong to; empty for the run folder
  const Author* author = nullptr;
  std::vector<int> accepted = {};        // accepted exit codes; empty means only 0
  std::chrono::milliseconds timeout{0};  // zero means 120 seconds
};

struct RunOutput {
  int exitCode = 0;
  std::string out;  // redacted
  std::string err;  // redacted
};

class Service {
 public:
  explicit Service(Config config);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  Outcome GetStatus(const Context& ctx, const StatusParams& params);
  Outcome Clone(const Context& ctx, const CloneParams& params);
  Outcome Init(const Context& ctx, const InitParams& params);
  Outcome Sync(const Context& ctx, const SyncParams& params);
  Outcome Resolve(const Context& ctx, const ResolveParams& params);
  Outcome Abort(const Context& ctx, const AbortParams& params);

  // Runs git in dir with the fixed options (and the author's) before args.
  Result<RunOutput> run(const Context& ctx, const std::string& dir, const std::vector<std::string>& args,
                        const RunOptions& options = {});

  const std::string& privateRoot() const { return config_.privateRoot; }
  // Where the merge record of a folder lives.
  std::string mergeRecordPath(const std::string& folder) const;

  // The folder rule: the folder resolved, or why it may not be used.
  Result<std::string> root(const std::string& folder, bool allowMissing) const;
  // The repository rule: whether the folder is a safe standalone repository.
  Result<bool> repository(const Context& ctx, const std::string& dir);
  // A local remote must not itself point at a distribution repository.
  corvane::Status localRemoteGuard(const Context& ctx, const std::string& remote);
  // The tree rule on the index (empty tree) or on a tree, then the working-file rule.
  corvane::Status safeManaged(const Context& ctx, const std::string& dir, const std::string& tree = {});

 private:
  struct Setup {
    std::optional<Error> error;
    std::string tool;
    std::vector<std::string> env;
  };

  const Setup& prepare();
  Result<Status> status(const Context& ctx, const std::string& dir);
  Result<std::string> revParse(const Context& ctx, const std::string& dir, const std::string& name);
  Result<std::string> currentBranch(const Context& ctx, const std::string& dir);
  Result<std::vector<IndexEntry>> unmanagedIndex(const Context& ctx, const std::string& dir);
  corvane::Status commitManaged(const Context& ctx, const std::string& dir, const std::string& message,
                                const Author& author);
  Result<std::optional<MergeRecord>> readMergeRecord(const std::string& dir) const;
  corvane::Status writeMergeRecord(const MergeRecord& record) const;
  corvane::Status clearMergeRecord(const std::string& dir) const;
  Result<MergeRecord> ownedMerge(const Context& ctx, const std::string& dir);
  corvane::Status publish(const Context& ctx, const std::string& dir, const std::string& remote,
                          const std::string& branch, const Author& author, Status& out);

  Config config_;
  std::once_flag setupOnce_;
  Setup setup_;
};

// Holds the process-wide lock of a folder for its life.
class WorkspaceLock {
 public:
  explicit WorkspaceLock(const std::string& folder);

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace corvane::gitsync
