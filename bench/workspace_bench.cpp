// Workspace scale benchmark: a generated workspace of 2,000 requests (about 30 MiB of YAML).
// Prints the time to open it, the median and 95th percentile of one `update_request` edit,
// the resident memory after 100 edits (all of them on the undo stack) and the files a save
// writes after one edit. Usage: workspace_bench [folder-for-the-workspace]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/allocator.h"
#include "base/fs.h"
#include "model/model.h"
#include "vault/backend.h"
#include "workspace/files_internal.h"
#include "workspace/save.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A request of about 15 KiB: a description, headers, a JSON body and checks.
Json MakeRequest(int i) {
  Json r = model::Request();
  r["name"] = "요청 " + std::to_string(i);
  r["url"] = "https://api.example.com/v1/items/" + std::to_string(i) + "?expand=all";
  r["method"] = "POST";
  r["description"] = std::string(6000, 'd') + " 설명 " + std::to_string(i);
  for (int h = 0; h < 20; ++h) {
    r["headers"].push_back({{"key", "X-Header-" + std::to_string(h)}, {"value", std::string(60, 'h')}});
  }
  r["body"]["mode"] = "json";
  r["body"]["text"] = "{\"items\": [" + std::string(6000, '1') + "]}";
  for (int t = 0; t < 10; ++t) {
    r["tests"].push_back({{"type", "status"}, {"name", "check " + std::to_string(t)}, {"expected", 200}});
  }
  return model::Copy(r);
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();  // as the program does at start
  std::string base = argc > 1 ? argv[1] : "/tmp/corvane-workspace-bench";
  (void)fs::RemoveAll(base);
  std::string folder = base + "/ws";
  std::string data = base + "/data";

  // Write the workspace once with the save path, then measure a fresh core on it.
  Json doc = model::New("벤치마크");
  doc["requests"] = Json::array();
  for (int i = 0; i < 2000; ++i) doc["requests"].push_back(MakeRequest(i));
  workspace::Files files;
  if (Status saved = workspace::Save(files, folder, doc); !saved.ok()) {
    return std::fprintf(stderr, "%s\n", saved.error().message().c_str()), 1;
  }
  auto scanned = workspace::Scan(folder);
  if (!scanned.ok()) return std::fprintf(stderr, "%s\n", scanned.error().message().c_str()), 1;
  uint64_t yamlBytes = 0;
  for (const auto& [path, digest] : *scanned) {
    auto info = fs::Lstat(folder + "/" + path);
    if (!info.ok()) return std::fprintf(stderr, "%s\n", info.error().message().c_str()), 1;
    yamlBytes += info->size;
  }

  app::Options options;
  options.root = data;
  options.vaultBackend = std::make_shared<vault::MemoryBackend>();
  auto created = app::App::New(options);
  if (!created.ok()) return 1;
  app::App& core = **created;

  auto start = Clock::now();
  auto opened = core.Call(Context::Background(), "open_workspace", {{"directory", folder}, {"discardChanges", true}});
  double openMs = Ms(Clock::now() - start);
  if (!opened.ok()) return std::fprintf(stderr, "%s\n", opened.error().message().c_str()), 1;
  Json request = (*opened)["workspace"]["requests"][1000];

  std::vector<double> edits;
  for (int i = 0; i < 100; ++i) {
    request["name"] = "수정 " + std::to_string(i);
    Json command{{"type", "update_request"}, {"args", {{"id", request["id"]}, {"patch", request}}}};
    // Timed as the web service and the desktop bridge call it: the answer (the state object
    // with the whole workspace) comes back as the JSON text they send on.
    start = Clock::now();
    auto r = core.CallEncoded(Context::Background(), "dispatch", {{"command", command}});
    edits.push_back(Ms(Clock::now() - start));
    if (!r.ok()) return std::fprintf(stderr, "%s\n", r.error().message().c_str()), 1;
  }
  long rssKiB = ResidentKiB();
  std::sort(edits.begin(), edits.end());

  // Which files did the save after those edits touch? Compare inodes before and after.
  std::map<std::string, ino_t> before;
  auto current = workspace::Scan(folder);
  if (!current.ok()) return std::fprintf(stderr, "%s\n", current.error().message().c_str()), 1;
  for (const auto& [path, digest] : *current) before[path] = fs::Lstat(folder + "/" + path)->inode;
  start = Clock::now();
  auto saved = core.Call(Context::Background(), "save_workspace", {});
  double saveMs = Ms(Clock::now() - start);
  if (!saved.ok()) return std::fprintf(stderr, "%s\n", saved.error().message().c_str()), 1;
  int rewritten = 0;
  for (const auto& [path, inode] : before) {
    auto info = fs::Lstat(folder + "/" + path);
    rewritten += !info.ok() || info->inode != inode;
  }

  std::printf("workspace: 2000 requests, %.1f MiB of YAML\n", yamlBytes / 1048576.0);
  std::printf("open_workspace: %.0f ms\n", openMs);
  std::printf("dispatch update_request: median %.1f ms, p95 %.1f ms (target under 20 ms)\n", edits[50], edits[95]);
  std::printf("resident memory after 100 edits: %.0f MiB (target under 500 MB)\n", rssKiB / 1024.0);
  std::printf("save after the edits: %.0f ms, %d workspace file(s) rewritten (want 1)\n", saveMs, rewritten);
  core.Close();
  // Kept for the git benchmark when asked (it syncs this same workspace).
  if (std::getenv("CORVANE_BENCH_KEEP") == nullptr) (void)fs::RemoveAll(base);
  return 0;
}
