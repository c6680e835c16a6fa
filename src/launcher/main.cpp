// The corvane executable. Every command-line call and every script run starts a fresh
// process, so this file links nothing but the C++ runtime (and, statically, the script
// engine with the base core it stands on): it serves script worker runs, answers the version and the usage text itself
// and loads libcorvane.so, which holds the core, the engines and the servers, only for the commands that need it.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/json.h"
#include "command/usage.h"
#include "launcher/entry_abi.h"
#include "scripting/worker.h"

namespace {

void Write(FILE* stream, std::string_view text) {
  fwrite(text.data(), 1, text.size(), stream);
  fflush(stream);
}

// The folder of this executable, where the library is installed beside it.
std::string ExecutableDir() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// The one-line JSON error object of a failure the launcher reports itself.
std::string ErrorLine(std::string_view message) {
  std::string line = "{\"error\":";
  corvane::AppendJsonString(line, message);
  return line + "}\n";
}

// Loads a library that sits beside the executable and finds its entry; nullptr after
// reporting why not.
void* loadEntry(const char* name, const char* symbol) {
  std::string library = ExecutableDir() + "/" + name;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    Write(stderr,
          ErrorLine(std::string("프로그램 구성 요소를 불러오지 못했습니다: ") + (why != nullptr ? why : library)));
    return nullptr;
  }
  void* entry = dlsym(handle, symbol);
  if (entry == nullptr) Write(stderr, ErrorLine("프로그램 구성 요소가 올바르지 않습니다: " + library));
  return entry;
}

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--script-worker") {
    // Nobody reads the worker's standard error; the message helps someone running it by hand.
    corvane::Status served = corvane::scripting::ServeWorker(STDIN_FILENO, STDOUT_FILENO);
    if (served.ok()) return 0;
    Write(stderr, ErrorLine(served.error().message()));
    return 2;
  }
  if (first == "help" || first == "--help") {
    Write(stdout, corvane::command::kUsage);
    return 0;
  }
  if (first == "--version") {
    Write(stdout, corvane::command::kVersionLine);
    return 0;
  }

  if (argc > 1) {
    void* entry = loadEntry(CORVANE_LIBRARY_NAME, CORVANE_RUN_SYMBOL);
    if (entry == nullptr) return 1;
    int exitCode = 0;
    if (reinterpret_cast<CorvaneRunFunction>(entry)(argc - 1, argv + 1, &exitCode) != 0) return exitCode;
  }

  // No command: the desktop window opens where there is a display to show it on.
  if (hasDisplay()) {
    void* entry = loadEntry(CORVANE_DESKTOP_LIBRARY_NAME, CORVANE_DESKTOP_SYMBOL);
    if (entry == nullptr) return 1;
    return reinterpret_cast<CorvaneDesktopFunction>(entry)(argc, argv);
  }
  Write(stderr, corvane::command::kUsage);
  return 2;
}
