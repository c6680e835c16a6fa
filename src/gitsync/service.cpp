/*
 * Runs the git command-line tool for the data sync under one fixed, scrubbed setup, and checks the
 * folders, repositories, remotes and trees it is given. prepare builds the private root's empty
 * hooks folder, config and attributes files and the child environment once. run layers
 * credentials, fixed -c options and the author's options onto each call, then redacts, caps and
 * classifies the result into coded errors. root checks folders without git; repository,
 * localRemoteGuard and safeManaged check through run. WorkspaceLock hands out one process-wide
 * mutex per cleaned folder path.
 */
#include "gitsync/service.h"

#include <algorithm>
#include <map>
#include <memory>

#include "base/encoding.h"
#include "base/fs.h"
#include "base/process.h"
#include "base/regex.h"
#include "base/url.h"
#include "base/userdirs.h"
#include "base/utf8.h"
#include "workspace/localpath.h"

namespace corvane::gitsync {

namespace {

// Applies to stdout and to stderr; either one passing it ends the run with GIT_OUTPUT_LIMIT.
constexpr size_t kOutputCap = 16 * 1024 * 1024;
constexpr std::chrono::seconds kDefaultTimeout{120};
constexpr std::string_view kRedacted = "[REDACTED]";

// The user config directory wins, then a non-empty TMPDIR, then /tmp; with TMPDIR=/var/t and no
// config directory the result is /var/t/Corvane/data-git-private.
std::string defaultPrivateRoot() {
  std::string base;
  if (auto config = UserConfigDir(); config.ok()) {
    base = *config;
  } else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
    base = tmp;
  } else {
    base = "/tmp";
  }
  return fs::Join(fs::Join(base, "Corvane"), "data-git-private");
}

// Replaces every occurrence in place. An empty secret returns at once, because find("") matches at
// every position.
void replaceAll(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  // The next search starts just past the inserted marker, so text inside the marker is never
  // searched again. For example, "xAx" with secret "A" becomes "x[REDACTED]x" and the search
  // resumes at 1 + 10 = 11.
  for (size_t at = text.find(secret); at != text.npos; at = text.find(secret, at + kRedacted.size())) {
    text.replace(at, secret.size(), kRedacted);
  }
}

Error unsafeGitDirectory(std::string message) { return GitError("UNSAFE_GIT_DIRECTORY", std::move(message)); }

}  // namespace

// An empty privateRoot takes the default, and the root is then made absolute; if that fails, the
// path is kept as given.
Service::Service(Config config) : config_(std::move(config)) {
  if (config_.privateRoot.empty()) config_.privateRoot = defaultPrivateRoot();
  if (auto absolute = fs::Absolute(config_.privateRoot); absolute.ok()) config_.privateRoot = *absolute;
}

// std::call_once runs the setup once even when threads race. A failure is stored in setup_.error,
// and every later call returns it without retrying.
const Service::Setup& Service::prepare() {
  std::call_once(setupOnce_, [this] {
    const std::string& root = config_.privateRoot;
    // The hooks folder and the empty files are later named by core.hooksPath, GIT_CONFIG_GLOBAL
    // and core.attributesFile, so they must exist before any run.
    corvane::Status made = fs::MakeDirs(fs::Join(root, "empty-hooks"), 0700);
    if (made.ok()) made = fs::AtomicWrite(fs::Join(root, "empty.gitconfig"), "", fs::Durability::kReplaced);
    if (made.ok()) made = fs::AtomicWrite(fs::Join(root, "empty.attributes"), "", fs::Durability::kReplaced);
    if (!made.ok()) {
      setup_.error = made.error();
      return;
    }
    // An explicit gitExecutable wins over gitDirectory/bin/git, but GIT_EXEC_PATH still follows
    // gitDirectory whenever that is set.
    setup_.tool = config_.gitExecutable;
    std::string execPath;
    if (!config_.gitDirectory.empty()) {
      if (setup_.tool.empty()) setup_.tool = fs::Join(fs::Join(config_.gitDirectory, "bin"), "git");
      execPath = fs::Join(fs::Join(config_.gitDirectory, "libexec"), "git-core");
    }
    if (setup_.tool.empty()) {
      setup_.error = GitError("GIT_EXECUTION", "앱에 포함된 Git 구성 요소를 찾지 못했습니다.");
      return;
    }
    // Drops every inherited variable whose name, compared case-insensitively, starts with GIT_ or
    // GCM_. The name is the text before the first '='; an entry without '=' is judged as a whole.
    for (const std::string& entry : CurrentEnvironment()) {
      std::string upper = ToUpperASCII(entry.substr(0, entry.find('=')));
      if (upper.rfind("GIT_", 0) == 0 || upper.rfind("GCM_", 0) == 0) continue;
      setup_.env.push_back(entry);
    }
    // These values are set after the filtering, so they are the only git variables the child sees.
    SetEnvironment(setup_.env, "GIT_CONFIG_NOSYSTEM", "1");
    SetEnvironment(setup_.env, "GIT_CONFIG_GLOBAL", fs::Join(root, "empty.gitconfig"));
    SetEnvironment(setup_.env, "GIT_TERMINAL_PROMPT", "0");
    SetEnvironment(setup_.env, "GIT_ASKPASS", "");
    SetEnvironment(setup_.env, "SSH_ASKPASS", "");
    SetEnvironment(setup_.env, "GIT_SSH_COMMAND", "ssh -oBatchMode=yes -oPermitLocalCommand=no");
    SetEnvironment(setup_.env, "GIT_MERGE_AUTOEDIT", "no");
    SetEnvironment(setup_.env, "LC_ALL", "C");
    // Paths come from repositories and users: a name such as "requests/*.yaml" means itself.
    SetEnvironment(setup_.env, "GIT_LITERAL_PATHSPECS", "1");
    if (!execPath.empty()) SetEnvironment(setup_.env, "GIT_EXEC_PATH", execPath);
    std::sort(setup_.env.begin(), setup_.env.end());
  });
  return setup_;
}

Result<RunOutput> Service::run(const Context& ctx, const std::string& dir, const std::vector<std::string>& args,
                               const RunOptions& options) {
  const Setup& setup = prepare();
  if (setup.error) return *setup.error;
  // A zero or negative timeout means 120 seconds. The limit is derived from ctx, so cancelling ctx
  // also ends the run.
  Context limited = Context::WithTimeout(
      ctx, options.timeout.count() > 0 ? std::chrono::duration_cast<Context::Clock::duration>(options.timeout)
                                       : std::chrono::duration_cast<Context::Clock::duration>(kDefaultTimeout));
  ProcessOptions process;
  process.path = setup.tool;
  process.env = setup.env;
  process.dir = dir;
  process.outputLimit = kOutputCap;
  process.captureError = true;
  process.errorLimit = kOutputCap + 1;  // one byte more shows that the cap was passed

  std::vector<std::string> secrets;  // the longest first, so that no part of one is left behind
  // Credentials are looked up only for http or https remotes and only when a callback is
  // configured; other remotes run without them.
  bool web = options.remote.rfind("https://", 0) == 0 || options.remote.rfind("http://", 0) == 0;
  if (web && config_.credentials) {
    auto credential =
        config_.credentials(limited, options.credentialFolder.empty() ? dir : options.credentialFolder, options.remote);
    // The callback's own error is replaced with a fixed message, so its text is never passed on.
    if (!credential.ok()) return GitError("GIT_AUTH", "자료 저장소 인증 정보를 불러올 수 없습니다.");
    // An empty password adds no header, and git runs unauthenticated.
    if (!credential->password.empty()) {
      std::string user = credential->username.empty() ? "git" : credential->username;
      // A CR or LF would start another header line, and a NUL would end the environment string
      // early, so all three are refused in both parts.
      const std::string_view bad("\r\n\0", 3);
      if (user.find_first_of(bad) != user.npos || credential->password.find_first_of(bad) != std::string::npos) {
        return GitError("INVALID_CREDENTIAL", "Git 인증 정보를 확인하세요.");
      }
      // For example, username "" and password "p" encode "git:p".
      std::string token = Base64Encode(user + ":" + credential->password);
      std::string header = "Authorization: Basic " + token;
      // The header reaches git as environment-supplied configuration rather than as an argument.
      // It is scoped by http.<url>.extraHeader, so only requests under that remote carry it.
      SetEnvironment(process.env, "GIT_CONFIG_COUNT", "1");
      SetEnvironment(process.env, "GIT_CONFIG_KEY_0", "http." + options.remote + ".extraHeader");
      SetEnvironment(process.env, "GIT_CONFIG_VALUE_0", header);
      secrets = {header, token, credential->password};
    }
  }

  const std::string& root = config_.privateRoot;
  // Every run starts with these overrides: empty hooks, no credential helper, fsmonitor or global
  // attributes, no line-ending conversion, autostash, submodule recursion or signing. As
  // command-line options they take precedence over repository configuration.
  process.args = {"-c", "core.hooksPath=" + fs::Join(root, "empty-hooks"),
                  "-c", "credential.helper=",
                  "-c", "core.fsmonitor=false",
                  "-c", "core.attributesFile=" + fs::Join(root, "empty.attributes"),
                  "-c", "core.autocrlf=false",
                  "-c", "core.safecrlf=false",
                  "-c", "merge.autoStash=false",
                  "-c", "submodule.recurse=false",
                  "-c", "commit.gpgSign=false",
                  "-c", "tag.gpgSign=false",
                  "-c", "push.gpgSign=false",
                  "-c", "merge.verifySignatures=false"};
  // Author options sit between the fixed options and the caller's arguments. An invalid author
  // fails before git starts.
  if (options.author) {
    auto authorArgs = AuthorArgs(options.author->name, options.author->email);
    if (!authorArgs.ok()) return authorArgs.error();
    process.args.insert(process.args.end(), authorArgs->begin(), authorArgs->end());
  }
  process.args.insert(process.args.end(), args.begin(), args.end());

  ProcessResult result = RunProcess(limited, process);
  // Redaction happens before any check, so messages and the stderr placed in error details are
  // already redacted.
  for (const std::string& secret : secrets) {
    replaceAll(result.out, secret);
    replaceAll(result.err, secret);
  }
  // Checks run in a fixed order: output size, then timeout or cancellation, then failure to start,
  // then exit code. Oversized output is reported even when the run also timed out.
  if (result.outputLimitExceeded || result.err.size() > kOutputCap) {
    return GitError("GIT_OUTPUT_LIMIT", "Git 결과가 너무 큽니다. 저장소 범위를 확인하세요.");
  }
  if (limited.done() || result.contextEnded) {
    return GitError("GIT_TIMEOUT", "Git 작업이 취소되거나 시간이 초과됐습니다. 작업 파일은 유지됩니다.");
  }
  if (result.failure != ProcessFailure::kNone) {
    return GitError("GIT_EXECUTION", "Git을 실행할 수 없습니다. 앱의 Git 구성 요소를 확인하세요.");
  }
  // A run that did not exit normally gets code -1, which is accepted only if the caller lists it.
  int code = result.exited ? result.exitCode : -1;
  std::vector<int> accepted = options.accepted.empty() ? std::vector<int>{0} : options.accepted;
  if (std::find(accepted.begin(), accepted.end(), code) != accepted.end()) {
    return RunOutput{code, std::move(result.out), std::move(result.err)};
  }
  // The message is the trimmed stderr; when stderr is empty, it is a fixed text carrying the code.
  std::string message = Trim(result.err);
  if (message.empty()) message = "Git 작업이 완료되지 않았습니다 (" + std::to_string(code) + ").";
  return GitError("GIT_COMMAND", message, Json{{"exitCode", code}, {"stderr", result.err}});
}

// Keys are cleaned paths, so "/a/b/" and "/a/b" share a mutex. Entries are never erased, so the
// pointer stays valid after tableMutex is released.
WorkspaceLock::WorkspaceLock(const std::string& folder) {
  static std::mutex tableMutex;
  static auto* table = new std::map<std::string, std::unique_ptr<std::mutex>>();  // lives as long as the process
  std::mutex* mu;
  {
    std::lock_guard<std::mutex> guard(tableMutex);
    auto& slot = (*table)[fs::Clean(folder)];
    if (!slot) slot = std::make_unique<std::mutex>();
    mu = slot.get();
  }
  // The folder's mutex is taken outside tableMutex, so waiting on one folder does not block
  // lookups for others.
  lock_ = std::unique_lock<std::mutex>(*mu);
}

// Requires an absolute path without NUL, CR or LF. The private root and anything under it are
// refused, both as written and after resolution.
Result<std::string> Service::root(const std::string& folder, bool allowMissing) const {
  if (folder.empty() || folder.front() != '/' || folder.find_first_of(std::string_view("\0\r\n", 3)) != folder.npos) {
    return GitError("INVALID_DIRECTORY", "작업 폴더의 전체 경로가 필요합니다.");
  }
  const Error insideRepository =
      GitError("PRIVATE_ROOT_IN_REPOSITORY", "개인 인증/설정 폴더는 자료 저장소 안에 둘 수 없습니다.");
  std::string cleaned = fs::Clean(folder);
  std::string privateRoot = fs::Clean(config_.privateRoot);
  if (cleaned == privateRoot || Within(cleaned, privateRoot)) return insideRepository;
  auto info = fs::Lstat(cleaned);
  // A missing folder passes only with allowMissing; an existing one must be a real directory, not
  // a symlink.
  if (!info.ok() && !(allowMissing && IsNotExist(info.error()))) return info.error();
  if (info.ok() && (!info->isDir || info->isSymlink)) {
    return GitError("UNSAFE_DIRECTORY", "연결된 폴더 대신 실제 작업 폴더를 선택하세요.");
  }
  auto resolved = localpath::Resolve(cleaned);
  if (!resolved.ok()) return resolved.error();
  auto resolvedRoot = localpath::Resolve(privateRoot);
  if (!resolvedRoot.ok()) return resolvedRoot.error();
  // Repeating the check on resolved paths catches a folder that reaches the private root through a
  // symlinked parent.
  if (*resolved == *resolvedRoot || Within(*resolved, *resolvedRoot)) return insideRepository;
  return *resolved;
}

// Returns false when .git does not exist. Otherwise .git must be a real directory without
// commondir and with a regular config file, and the checks below must pass.
Result<bool> Service::repository(const Context& ctx, const std::string& dir) {
  std::string gitDir = fs::Join(dir, ".git");
  auto info = fs::Lstat(gitDir);
  if (!info.ok()) {
    if (IsNotExist(info.error())) return false;
    return info.error();
  }
  if (!info->isDir || info->isSymlink) {
    return unsafeGitDirectory("연결된 Git 작업 트리 대신 독립 저장소 폴더를 선택하세요.");
  }
  auto common = fs::Lstat(fs::Join(gitDir, "commondir"));
  if (common.ok()) return unsafeGitDirectory("다른 저장소와 Git 내부 폴더를 공유하는 작업 트리는 사용할 수 없습니다.");
  if (!IsNotExist(common.error())) return common.error();
  auto config = fs::Lstat(fs::Join(gitDir, "config"));
  if (!config.ok()) return config.error();
  if (!config->isRegular) return unsafeGitDirectory("Git 설정 파일은 이 저장소 안의 실제 파일이어야 합니다.");

  // Anchored pattern matched against the lowercased key, covering includes, filter and merge
  // drivers, URL rewrites, ssh and proxy commands, worktree config and http transport settings.
  static const Regex kRefused(
      R"(^(include(if\..*)?\.path|filter\..*\.(clean|smudge|process)|merge\..*\.(driver|recursive)|url\..*\.(insteadof|pushinsteadof)|core\.(sshcommand|gitproxy)|extensions\.worktreeconfig|remote\..*\.(uploadpack|receivepack|proxy|vcs)|http(\..*)?\.(extraheader|proxy|sslverify|sslcainfo|sslcapath|sslcert|sslkey|sslbackend|schannelusesslcainfo|cookiefile|savecookies))$)");
  // With --null, each entry is the key, a newline and the value, ended by NUL, so the key is the
  // text before the first newline.
  auto listed = run(ctx, dir, {"config", "--local", "--no-includes", "--null", "--list"});
  if (!listed.ok()) return listed.error();
  for (std::string_view entry : SplitNul(listed->out)) {
    std::string key(entry.substr(0, entry.find('\n')));
    if (!key.empty() && kRefused.Matches(ToLowerASCII(key))) {
      return GitError("UNSAFE_GIT_CONFIG", "외부 명령이나 인증을 바꾸는 저장소 설정은 이 앱에서 사용할 수 없습니다.",
                      Json{{"key", key}});
    }
  }
  auto top = run(ctx, dir, {"rev-parse", "--show-toplevel"});
  if (!top.ok()) return unsafeGitDirectory("선택한 폴더와 Git 작업 폴더가 일치하지 않습니다.");
  auto resolvedTop = fs::EvalSymlinks(Trim(top->out));
  // The top level, with symlinks resolved and cleaned, must equal the cleaned dir; any failure to
  // resolve it is also refused.
  if (!resolvedTop.ok() || fs::Clean(*resolvedTop) != fs::Clean(dir)) {
    return unsafeGitDirectory("Git 작업 파일을 다른 폴더로 돌리는 저장소는 사용할 수 없습니다.");
  }
  // Exit code 1 means the key is unset and is accepted; an empty URL skips validation.
  auto origin = run(ctx, dir, {"config", "--local", "--get", "remote.origin.url"}, {.accepted = {0, 1}});
  if (!origin.ok()) return origin.error();
  if (std::string remote = Trim(origin->out); !remote.empty()) {
    if (auto valid = ValidateDataRemote(remote, config_.distribution); !valid.ok()) return valid.error();
  }
  return true;
}

// Only a DISTRIBUTION_REPOSITORY error fails. Relative, missing or unreadable paths, a failing git
// run and other validation errors all pass.
corvane::Status Service::localRemoteGuard(const Context& ctx, const std::string& remote) {
  std::string path = remote;
  if (remote.rfind("file://", 0) == 0) {
    auto url = ParseURL(remote);
    if (!url.ok()) return url.error();
    path = url->path;
  }
  if (!fs::IsAbs(path)) return Ok();
  if (auto info = fs::Stat(path); !info.ok()) return Ok();
  auto origin = run(ctx, path, {"config", "--get", "remote.origin.url"}, {.accepted = {0, 1}});
  if (!origin.ok()) return Ok();
  std::string upstream = Trim(origin->out);
  if (upstream.empty()) return Ok();
  auto valid = ValidateDataRemote(upstream, config_.distribution);
  if (!valid.ok() && valid.error().code() == "DISTRIBUTION_REPOSITORY") return valid.error();
  return Ok();
}

corvane::Status Service::safeManaged(const Context& ctx, const std::string& dir, const std::string& tree) {
  // Both listings give "mode SP ... TAB path" entries; entries without a tab are skipped.
  auto listed = tree.empty() ? run(ctx, dir, {"ls-files", "--stage", "-z"}) : run(ctx, dir, {"ls-tree", "-rz", tree});
  if (!listed.ok()) return listed.error();
  for (std::string_view entry : SplitNul(listed->out)) {
    size_t tab = entry.find('\t');
    if (tab == entry.npos) continue;
    std::string_view mode = entry.substr(0, entry.find(' '));
    std::string_view path = entry.substr(tab + 1);
    // Mode 120000 is a symlink and 160000 a submodule commit; either is refused only on a managed
    // path. The working-file rule runs after this check passes.
    if ((mode == "120000" || mode == "160000") && IsManagedPath(path)) {
      return GitError("UNSAFE_MANAGED_FILE", "자료 파일의 심볼릭 링크나 하위 저장소는 허용하지 않습니다.",
                      Json{{"path", std::string(path)}});
    }
  }
  return SafeWorking(dir);
}

}  // namespace corvane::gitsync
