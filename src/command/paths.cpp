/*
 * Works out where commands keep state: a private root from an environment override or the user
 * config folder, a per-workspace run folder keyed by a hash of its absolute path, and the running
 * executable's absolute path.
 */
#include "command/paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/encoding.h"
#include "base/fs.h"
#include "base/userdirs.h"

namespace corvane::command {

namespace {
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}
}  // namespace

std::string PrivateRoot() {
  if (std::string dir = Env("CORVANE_USER_DATA"); !dir.empty()) return dir;
  auto config = UserConfigDir();
  if (!config.ok()) return "";
  return fs::Join(*config, "Corvane");
}

Result<std::string> RunDataDir(const std::string& root, const std::string& workspace) {
  auto absolute = fs::Absolute(workspace);
  if (!absolute.ok()) return absolute.error();
  auto digest = Sha256(*absolute);
  // Only the first 8 digest bytes are hex-encoded, giving a 16-character folder name under cli.
  std::string key = HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), 8));
  return fs::Join(fs::Join(root, "cli"), key);
}

std::string OwnExecutable(const std::string& argv0) {
  char buffer[PATH_MAX];
  // One byte of the buffer is left spare; when readlink fails or reads nothing, argv0 is used
  // instead, and a relative result is then joined to the working folder.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : argv0;
  if (path.empty() || fs::IsAbs(path)) return path;
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return fs::Join(cwd, path);
}

}  // namespace corvane::command
