// Starting the desktop program for a client and waiting until its bridge answers.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "base/error.h"
#include "bridge/bridge.h"

extern char** environ;

namespace corvane::bridge {

using namespace std::chrono_literals;

namespace {

// Starts the program without arguments in a session of its own, its standard streams on
// /dev/null, so it outlives the client; a thread reaps it when it ends.
Status startDetached(const std::string& executable) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string program = executable;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int err = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err != 0) return SystemError("fork/exec", executable, err);
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace

Result<Json> Ensure(const Context& ctx, const std::string& root, const std::string& executable) {
  if (Status maintenance = CheckMaintenance(root); !maintenance.ok()) return maintenance.error();
  Result<Json> status = Request(ctx, root, "__zint_status", Json::object());
  if (status.ok() || !IsNotRunning(status.error())) return status;
  if (executable.empty()) {
    return Error("Corvane 설치 위치를 찾지 못했습니다. 앱을 한 번 열거나 CORVANE_EXECUTABLE을 설정하세요");
  }
  if (Status started = startDetached(executable); !started.ok()) return started.error();
  auto giveUp = std::chrono::steady_clock::now() + 35s;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (Status maintenance = CheckMaintenance(root); !maintenance.ok()) return maintenance.error();
    if (ctx.WaitFor(200ms)) return ctx.err();
    status = Request(Context::WithTimeout(ctx, 1s), root, "__zint_status", Json::object());
    if (status.ok() || !IsNotRunning(status.error())) return status;
  }
  return Error("Corvane 시작을 기다리는 중입니다. 앱 화면을 확인하세요");
}

}  // namespace corvane::bridge
