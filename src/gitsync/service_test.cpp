/*
 * Exercises Service's git runner and its HTTP sync flow. The runner tests put a shell script in
 * config.gitExecutable, so each test can print the environment, arguments and exit status a git
 * run receives. They then compare these with what Service is expected to set, strip, redact and
 * report. The HttpRemote tests spawn a local Python git server with basic authentication, drive
 * Init, Sync and Clone against it, and then search outputs and files for the password. Each test
 * builds its own Repos and Service.
 */
#include "gitsync/service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/encoding.h"
#include "base/fs.h"
#include "gitsync/test_repos.h"

// Declared so posix_spawn can hand the test's own environment to the HTTP server.
extern char** environ;

namespace corvane::gitsync {
namespace {

using testing::Git;
using testing::ReadFile;
using testing::Repos;

// A stand-in for git: a shell script, so a test sees exactly what a git run receives.
std::string FakeGit(const Repos& r, const std::string& body) {
  // The script is written as fake-git in the test folder and made executable (0755). Its path is
  // then returned for use as config.gitExecutable.
  r.folder.write("fake-git", "#!/bin/sh\n" + body + "\n");
  ::chmod(r.at("fake-git").c_str(), 0755);
  return r.at("fake-git");
}

// Wraps a fixed user and password as a successful credential lookup.
Result<Credential> Fixed(const std::string& user, const std::string& password) { return Credential{user, password}; }

// Sets variables a caller might have, with names in upper, lower and mixed case, and expects the
// script to see none of them. PATH and HOME must pass through, and the runner must add its own
// fixed variables and -c options ahead of the caller's arguments.
TEST(Runner, EnvironmentAndOptionsAreFixed) {
  Repos r;
  ::setenv("GIT_DIR", "/somewhere/else", 1);
  ::setenv("gcm_interactive", "always", 1);
  ::setenv("Git_Trace", "1", 1);
  // The script prints its whole environment, then a line ARGS, then each argument on its own line,
  // so everything after ARGS is exactly the argument list.
  r.config.gitExecutable = FakeGit(r, "env; echo ARGS; for a in \"$@\"; do echo \"$a\"; done");
  // Expected to yield GIT_EXEC_PATH=/opt/git/libexec/git-core in the checks below.
  r.config.gitDirectory = "/opt/git";
  Service service(r.config);
  auto out = service.run(Context::Background(), r.folder.path(), {"status", "--short"});
  ::unsetenv("GIT_DIR");
  ::unsetenv("gcm_interactive");
  ::unsetenv("Git_Trace");
  // The variables are unset before this assertion because a failing ASSERT returns early and would
  // leave them set for later tests.
  ASSERT_TRUE(out.ok()) << out.error().message();
  const std::string& text = out->out;
  EXPECT_EQ(text.find("GIT_DIR="), std::string::npos);
  EXPECT_EQ(text.find("gcm_interactive"), std::string::npos);
  EXPECT_EQ(text.find("Git_Trace"), std::string::npos);
  EXPECT_NE(text.find("PATH=" + std::string(std::getenv("PATH"))), std::string::npos);
  EXPECT_NE(text.find("HOME=" + std::string(std::getenv("HOME"))), std::string::npos);
  // The private root holds the empty hooks folder, config file and attributes file that the runner
  // points git at.
  const std::string root = r.at("private");
  for (const std::string& line : std::vector<std::string>{
           "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=" + root + "/empty.gitconfig", "GIT_TERMINAL_PROMPT=0",
           "GIT_ASKPASS=", "SSH_ASKPASS=", "GIT_SSH_COMMAND=ssh -oBatchMode=yes -oPermitLocalCommand=no",
           "GIT_MERGE_AUTOEDIT=no", "LC_ALL=C", "GIT_LITERAL_PATHSPECS=1", "GIT_EXEC_PATH=/opt/git/libexec/git-core"}) {
    // Each expected line is wrapped in line feeds so only a whole line matches; GIT_ASKPASS= would
    // otherwise also match a line with a longer value.
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
  }
  // 5 is the length of "ARGS" plus its line feed, so args starts at the first argument.
  std::string args = text.substr(text.find("ARGS\n") + 5);
  EXPECT_EQ(
      args,
      "-c\ncore.hooksPath=" + root +
          "/empty-hooks\n-c\ncredential.helper=\n-c\ncore.fsmonitor=false\n"
          "-c\ncore.attributesFile=" +
          root +
          "/empty.attributes\n-c\ncore.autocrlf=false\n-c\ncore.safecrlf=false\n"
          "-c\nmerge.autoStash=false\n-c\nsubmodule.recurse=false\n-c\ncommit.gpgSign=false\n-c\ntag.gpgSign=false\n"
          "-c\npush.gpgSign=false\n-c\nmerge.verifySignatures=false\nstatus\n--short\n");
  // The hooks folder must exist with owner-only mode 0700, and the global config file must be
  // empty.
  EXPECT_TRUE(fs::Lstat(root + "/empty-hooks")->isDir);
  EXPECT_EQ(fs::Lstat(root + "/empty.gitconfig")->size, 0u);
  EXPECT_EQ(fs::Lstat(root + "/empty-hooks")->mode & 0777, 0700u);
}

TEST(Runner, CredentialsOnlyThroughTheEnvironmentAndRedacted) {
  Repos r;
  // The script echoes the GIT_CONFIG_COUNT, KEY_0 and VALUE_0 triple that git reads as extra
  // config. It then prints the password on stderr and exits 1, so both streams must come back
  // redacted.
  r.config.gitExecutable = FakeGit(r,
                                   "echo \"count=$GIT_CONFIG_COUNT key=$GIT_CONFIG_KEY_0 value=$GIT_CONFIG_VALUE_0\"; "
                                   "echo \"fatal: bad password s3cr3t-pw for you\" >&2; exit 1");
  std::string askedFolder;
  // Records which folder the lookup was asked about. The test expects the credentialFolder option,
  // not the working folder.
  r.config.credentials = [&](const Context&, const std::string& folder, const std::string&) {
    askedFolder = folder;
    return Fixed("alice", "s3cr3t-pw");
  };
  Service service(r.config);
  const std::string url = "https://git.example.test/team/data.git";
  auto out = service.run(Context::Background(), r.folder.path(), {"ls-remote"},
                         {.remote = url, .credentialFolder = "/work/ws", .accepted = {0, 1}});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(askedFolder, "/work/ws");
  // The credential arrives as one http.<url>.extraHeader entry, and its value is replaced by
  // [REDACTED] in the output.
  EXPECT_EQ(out->out, "count=1 key=http." + url + ".extraHeader value=[REDACTED]\n");
  EXPECT_EQ(out->err, "fatal: bad password [REDACTED] for you\n");

  // Not accepted: the message and the stderr detail are redacted as well.
  auto failed = service.run(Context::Background(), r.folder.path(), {"fetch"}, {.remote = url});
  // Without accepted, exit 1 becomes a GIT_COMMAND error. Its message is the trimmed stderr and
  // its details carry exitCode and stderr, all with the password replaced.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code(), "GIT_COMMAND");
  EXPECT_EQ(failed.error().message(), "fatal: bad password [REDACTED] for you");
  Json details = ErrorDetails(failed.error());
  EXPECT_EQ(details["exitCode"], 1);
  EXPECT_EQ(details["stderr"], "fatal: bad password [REDACTED] for you\n");
  EXPECT_EQ(failed.error().details().find("s3cr3t"), std::string::npos);
}

TEST(Runner, CredentialCases) {
  struct Case {
    const char* name;
    std::string remote;
    std::function<Result<Credential>()> answer;
    std::string code;
    std::string env;  // what the fake git prints
  };
  // Traces: for the ssh remote no config is passed, so printf prints "count= ", the decode is
  // skipped and echo adds only a line feed. With user empty and password pw, the header decodes to
  // git:pw and the runner's redaction turns it into git:[REDACTED].
  const std::vector<Case> cases = {
      {"ssh remote gets none", "ssh://git@example.test/data.git", [] { return Fixed("a", "pw"); }, "", "count= \n"},
      {"empty password is anonymous", "https://example.test/d.git", [] { return Fixed("bob", ""); }, "", "count= \n"},
      {"empty user becomes git", "http://example.test/d.git", [] { return Fixed("", "pw"); }, "",
       "count=1 git:[REDACTED]\n"},
      {"line feed in the password", "https://example.test/d.git", [] { return Fixed("a", "p\nw"); },
       "INVALID_CREDENTIAL", ""},
      {"NUL in the user", "https://example.test/d.git", [] { return Fixed(std::string("a\0b", 3), "pw"); },
       "INVALID_CREDENTIAL", ""},
      {"lookup fails", "https://example.test/d.git", []() -> Result<Credential> { return Error("locked"); }, "GIT_AUTH",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Repos r;
    // The script strips the "Authorization: Basic " prefix from the first config value and
    // base64-decodes the rest, printing user:password as git would send it.
    r.config.gitExecutable =
        FakeGit(r,
                "printf 'count=%s ' \"$GIT_CONFIG_COUNT\"; "
                "[ -n \"$GIT_CONFIG_VALUE_0\" ] && echo \"${GIT_CONFIG_VALUE_0#Authorization: Basic }\" "
                "| base64 -d; echo");
    // c is captured by reference; the lambda runs only inside this iteration, while c is alive.
    r.config.credentials = [&](const Context&, const std::string&, const std::string&) { return c.answer(); };
    Service service(r.config);
    auto out = service.run(Context::Background(), r.folder.path(), {"fetch"}, {.remote = c.remote});
    // An empty code means the run must succeed and print env; otherwise only the error code is
    // checked.
    if (c.code.empty()) {
      ASSERT_TRUE(out.ok()) << out.error().message();
      EXPECT_EQ(out->out, c.env);
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error().code(), c.code);
    }
  }
}

TEST(Runner, FailuresHaveTheirCodes) {
  Repos r;
  {
    // With no gitExecutable, GetStatus still answers for a folder without .git, but run fails with
    // GIT_EXECUTION.
    Service noGit(Config{.privateRoot = r.at("private")});
    // A folder without .git answers without the tool.
    r.folder.mkdir("plain");
    Outcome plain = noGit.GetStatus(Context::Background(), {r.at("plain")});
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain.status.repository);
    auto out = noGit.run(Context::Background(), r.folder.path(), {"status"});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code(), "GIT_EXECUTION");
    EXPECT_EQ(out.error().message(), "앱에 포함된 Git 구성 요소를 찾지 못했습니다.");
  }
  {
    // An executable path that does not exist is also GIT_EXECUTION, but with its own message.
    Service missing(Config{.gitExecutable = r.at("no-such-git"), .privateRoot = r.at("private")});
    auto out = missing.run(Context::Background(), r.folder.path(), {"status"});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code(), "GIT_EXECUTION");
    EXPECT_EQ(out.error().message(), "Git을 실행할 수 없습니다. 앱의 Git 구성 요소를 확인하세요.");
  }
  {
    // The private root cannot be created under /proc, so every run fails; the second run must
    // report the same message as the first.
    Service unwritable(Config{.gitExecutable = testing::kSystemGit, .privateRoot = "/proc/corvane-nope"});
    auto first = unwritable.run(Context::Background(), r.folder.path(), {"--version"});
    auto second = unwritable.run(Context::Background(), r.folder.path(), {"--version"});
    ASSERT_FALSE(first.ok());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(first.error().message(), second.error().message());
  }
  // The script evaluates the FAKE variable, so each case sets FAKE before its run. This relies on
  // FAKE passing through the runner's environment filter.
  r.config.gitExecutable = FakeGit(r, "case \"$1$2$3$4$5$6$7$8$9\" in *) ;; esac; eval \"$FAKE\"");
  struct Case {
    const char* name;
    std::string script;
    std::string code;
    std::string message;
  };
  // Expected values: exit 3 with empty stderr gives the generic message with (3), and death by
  // signal is reported as (-1). Stderr is trimmed of surrounding spaces. 16777300 bytes on either
  // stream exceeds the output cap and gives GIT_OUTPUT_LIMIT.
  const std::vector<Case> cases = {
      {"silent failure", "exit 3", "GIT_COMMAND", "Git 작업이 완료되지 않았습니다 (3)."},
      {"killed by a signal", "kill -9 $$", "GIT_COMMAND", "Git 작업이 완료되지 않았습니다 (-1)."},
      {"trimmed stderr", "echo '  fatal: nope  ' >&2; exit 128", "GIT_COMMAND", "fatal: nope"},
      {"too much output", "head -c 16777300 /dev/zero", "GIT_OUTPUT_LIMIT", ""},
      {"too much error output", "head -c 16777300 /dev/zero >&2", "GIT_OUTPUT_LIMIT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("FAKE", c.script.c_str(), 1);
    Service service(r.config);
    auto out = service.run(Context::Background(), r.folder.path(), {"x"});
    ::unsetenv("FAKE");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code(), c.code);
    // The output-limit cases leave message empty, so only their code is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(out.error().message(), c.message);
    }
  }
}

// The time limit ends git and everything it started, and the working files stay.
TEST(Runner, TimeLimitKillsTheWholeGroup) {
  Repos r;
  // The script starts sleep 60 in the background, writes its process id to child.pid and waits.
  // That grandchild outlives the 300 ms limit unless the whole process group is killed.
  r.config.gitExecutable = FakeGit(r, "sleep 60 & echo $! > " + r.at("child.pid") + "; wait");
  Service service(r.config);
  auto out =
      service.run(Context::Background(), r.folder.path(), {"fetch"}, {.timeout = std::chrono::milliseconds(300)});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().code(), "GIT_TIMEOUT");
  EXPECT_EQ(out.error().message(), "Git 작업이 취소되거나 시간이 초과됐습니다. 작업 파일은 유지됩니다.");
  pid_t child = std::stoi(ReadFile(r.at("child.pid")));
  // The grandchild was killed with the group; it may take a moment to be reaped by init.
  bool gone = false;
  // Polls for up to 500 × 20 ms = 10 s. The child counts as gone when its /proc stat file cannot
  // be read or shows state Z, a zombie not yet reaped.
  for (int i = 0; i < 500 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);

  // A context cancelled before the run is reported with the same GIT_TIMEOUT code as an expired
  // time limit.
  Context cancelled = Context::WithCancel(Context::Background());
  cancelled.Cancel();
  auto early = service.run(cancelled, r.folder.path(), {"fetch"});
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().code(), "GIT_TIMEOUT");
}

TEST(Runner, AuthorRule) {
  struct Case {
    std::string name, email;
    bool ok;
  };
  // AuthorArgs must accept an empty name and email and spaces around a name. It must reject a
  // blank name, '<', a line feed, a 161-character name, anything but exactly one '@', a space in
  // the email and a 253-character domain.
  const std::vector<Case> cases = {
      {"", "", true},         {"  Kim  ", "kim@example.test", true},      {"   ", "a@b", false}, {"a<b", "a@b", false},
      {"a\nb", "a@b", false}, {std::string(161, 'a'), "a@b", false},      {"a", "a@b@c", false}, {"a", "no-at", false},
      {"a", "a b@c", false},  {"a", "a@" + std::string(253, 'b'), false},
  };
  for (const Case& c : cases) {
    auto args = AuthorArgs(c.name, c.email);
    EXPECT_EQ(args.ok(), c.ok) << c.name << " " << c.email;
    if (!c.ok) {
      EXPECT_EQ(args.error().code(), "INVALID_AUTHOR");
    }
  }
  auto defaults = AuthorArgs("", "");
  ASSERT_TRUE(defaults.ok());
  // With both fields empty, the second argument names the default author; below, a padded name
  // comes back trimmed.
  EXPECT_EQ((*defaults)[1], "user.name=Corvane");
  auto trimmed = AuthorArgs("  Kim  ", "kim@example.test");
  EXPECT_EQ((*trimmed)[1], "user.name=Kim");
}

// A remote over HTTP with basic authentication: the credentials reach git only through its
// environment, and appear in no argument list, file, reflog, remote address or output.
class HttpRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    remote_ = repos_.Bare("srv/data.git");
    // Enables receive-pack on the bare repository so the HTTP server accepts pushes.
    Git(remote_, {"config", "http.receivepack", "true"});
    std::string info = repos_.at("srv-info/port");
    repos_.folder.mkdir("srv-info");
    std::string script = std::string(GITSYNC_SOURCE_DIR) + "/git_http_server.py";
    // The password reaches the server in a file, so that no command line on the machine holds it.
    repos_.folder.write("srv-info/password", kPassword);
    // Server arguments: the folder it serves, the user, the password file, and the file it writes
    // its port to.
    std::vector<std::string> args = {
        "/usr/bin/python3", script, repos_.at("srv"), "alice", repos_.at("srv-info/password"), info};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // environ passes the test's environment to the server; a nonzero spawn result fails SetUp.
    ASSERT_EQ(::posix_spawn(&server_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // Waits up to 1000 × 20 ms = 20 s for the port file to appear.
    for (int i = 0; i < 1000 && !fs::Lstat(info).ok(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string text = ReadFile(info);
    ASSERT_FALSE(text.empty()) << "the HTTP git server did not start";
    url_ = "http://127.0.0.1:" + text.substr(0, text.find(' ')) + "/data.git";
  }
  void TearDown() override {
    // Only a spawned server is stopped; waitpid reaps it so it does not outlive the test.
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }
  // A distinctive password, so a search of files and output finds only real copies of it.
  static constexpr char kPassword[] = "pw-Zq81-unique";
  Repos repos_;
  std::string remote_;
  std::string url_;
  pid_t server_ = -1;
};

// Every file under a folder that holds the text.
std::vector<std::string> FilesHolding(const std::string& dir, const std::string& text) {
  std::vector<std::string> found;
  // Walks the whole tree, including the .git folder, and reads each regular file in full.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && ReadFile(entry.path()).find(text) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

TEST_F(HttpRemote, CredentialsNeverLeak) {
  std::string password = kPassword;
  // token is the base64 form of alice:password that basic authentication sends, so it is searched
  // for as well as the plain password.
  std::string token = Base64Encode("alice:" + password);
  repos_.config.credentials = [&](const Context&, const std::string&, const std::string& url) -> Result<Credential> {
    // Credentials are handed out only for the server's own address.
    if (url != url_) return Error("unknown remote");
    return Credential{"alice", password};
  };
  Service service(repos_.config);
  std::string dir = repos_.Workspace("ws");
  Outcome init = service.Init(Context::Background(), {dir, url_, "main", {}});
  ASSERT_TRUE(init.ok()) << init.error->message();
  Outcome synced = service.Sync(Context::Background(), {dir, "", {}});
  ASSERT_TRUE(synced.ok()) << synced.error->message();
  EXPECT_TRUE(synced.status.synced);
  // Sync pushed exactly one commit, with this subject, to the remote's main branch.
  EXPECT_EQ(Git(remote_, {"log", "--format=%s", "main"}), "Create API workspace\n");

  // A clone over the same remote.
  Outcome cloned = service.Clone(Context::Background(), {url_, repos_.at("clone"), ""});
  ASSERT_TRUE(cloned.ok()) << cloned.error->message();
  EXPECT_EQ(ReadFile(repos_.at("clone/requests/r1.yaml")), testing::Request("https://example.test/a"));
  EXPECT_EQ(cloned.status.remote, url_);

  // Output of a real git run, with the secret requested twice to be sure git would print it.
  auto listed = service.run(Context::Background(), dir, {"ls-remote", "--", url_}, {.remote = url_});
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  EXPECT_NE(listed->out.find("refs/heads/main"), std::string::npos);
  // Both the plain password and its token must be absent from the run's output, the workspace, the
  // clone and the private root.
  for (const std::string& secret : {password, token}) {
    EXPECT_EQ(listed->out.find(secret), std::string::npos);
    EXPECT_EQ(listed->err.find(secret), std::string::npos);
    EXPECT_EQ(FilesHolding(dir, secret), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(repos_.at("clone"), secret), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(repos_.at("private"), secret), std::vector<std::string>{});
  }
  // The stored remote address is exactly url_, with no user or password added to it.
  EXPECT_EQ(Git(dir, {"config", "--get", "remote.origin.url"}), url_ + "\n");
  EXPECT_EQ(Git(dir, {"reflog", "--all"}).find(password), std::string::npos);
  // A cmdline-leaks file under srv-info fails the test, and its contents are shown in the failure
  // message.
  EXPECT_FALSE(fs::Lstat(repos_.at("srv-info/cmdline-leaks")).ok()) << ReadFile(repos_.at("srv-info/cmdline-leaks"));
  // The server saw the header, so the credential did go through git (it refuses requests without).
  EXPECT_NE(ReadFile(repos_.at("srv-info/requests")).find("auth=True"), std::string::npos);
}

// With a wrong password the clone fails as GIT_COMMAND and the message omits the password. Neither
// the target folder nor any .api-clone- folder may remain.
TEST_F(HttpRemote, WrongPasswordIsACommandError) {
  repos_.config.credentials = [](const Context&, const std::string&, const std::string&) -> Result<Credential> {
    return Credential{"alice", "wrong-pw-7731"};
  };
  Service service(repos_.config);
  Outcome cloned = service.Clone(Context::Background(), {url_, repos_.at("clone"), ""});
  ASSERT_FALSE(cloned.ok());
  EXPECT_EQ(cloned.error->code(), "GIT_COMMAND");
  EXPECT_EQ(cloned.error->message().find("wrong-pw-7731"), std::string::npos);
  EXPECT_FALSE(fs::Lstat(repos_.at("clone")).ok());
  // No temporary clone folder is left beside it.
  auto names = fs::ListDir(repos_.folder.path());
  ASSERT_TRUE(names.ok());
  for (const std::string& name : *names) EXPECT_EQ(name.find(".api-clone-"), std::string::npos);
}

}  // namespace
}  // namespace corvane::gitsync
