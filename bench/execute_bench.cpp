// The HTTP engine on a 10 MiB JSON response, in process: `Execute` of one request (transfer,
// decode, parse, four checks, an extraction, hiding a bearer token that the body echoes)
// against a local keep-alive peer, beside `curl -s -o /dev/null` downloading the same body
// from the same peer as a whole process. Prints both medians and the ratio.
// Usage: execute_bench [runs]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/context.h"
#include "httprunner/execute.h"
#include "net/http_server.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kBodyBytes = 10 * 1024 * 1024;
constexpr const char* kToken = "bench-token-8f41c2d7e9a05b36";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A long array of small objects with the token echoed once, padded to exactly 10 MiB.
std::string MakeBody(std::string& lastName) {
  std::string body = std::string("{\"status\":\"ok\",\"echo\":\"") + kToken + "\",\"items\":[";
  for (int i = 0;; ++i) {
    std::string item = (i > 0 ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"item-" +
                       std::to_string(i) + "\",\"tags\":[\"alpha\",\"beta\"],\"active\":" + (i % 2 ? "false" : "true") +
                       "}";
    if (body.size() + item.size() + 64 > kBodyBytes) break;
    body += item;
    lastName = "item-" + std::to_string(i);
  }
  body += "],\"pad\":\"";
  body += std::string(kBodyBytes - body.size() - 2, 'x');
  body += "\"}";
  return body;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Started with posix_spawn, which shares the memory of this process until curl runs: a fork
// would mark every page of it copy-on-write, and the next Execute would pay a fault for each
// page it writes.
double CurlOnce(const std::string& url) {
  auto start = Clock::now();
  std::string name = "curl", silent = "-s", output = "-o", nowhere = "/dev/null", address = url;
  char* args[] = {name.data(), silent.data(), output.data(), nowhere.data(), address.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, args, environ) != 0) {
    std::fprintf(stderr, "curl could not be started\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();  // as the program does at start
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  std::string lastName;
  const std::string body = MakeBody(lastName);

  net::ServerOptions options;
  options.maxBodyBytes = 1024;
  auto server = net::HttpServer::Start("127.0.0.1", 0, options, [&body](const net::Request&, net::Response& res) {
    res.headers.Set("Content-Type", "application/json");
    res.body = body;
  });
  if (!server.ok()) return std::fprintf(stderr, "%s\n", server.error().message().c_str()), 1;
  const std::string url = "http://" + (*server)->address() + "/big";

  httprunner::Request request;
  request.id = "big";
  request.method = "GET";
  request.url = url;
  request.auth.type = "bearer";
  request.auth.token = kToken;
  request.tests = {
      {"status", "", "", Json(200), Json(), std::nullopt},
      {"jsonExists", "", "$.items[0].id", Json(), Json(), std::nullopt},
      {"jsonEquals", "", "$.status", Json("ok"), Json(), std::nullopt},
      {"contains", "", "", Json(lastName), Json(), std::nullopt},
  };
  request.extract = {{"$.items[1].name", "secondName", std::nullopt}};

  std::vector<double> ours, theirs;
  for (int i = 0; i < runs + 1; ++i) {
    auto start = Clock::now();
    httprunner::Executed run = httprunner::Execute(Context::Background(), {}, request);
    const double ms = Ms(Clock::now() - start);
    if (!run.status.ok() || run.result.status != 200 || run.result.privateBody.size() != kBodyBytes) {
      std::fprintf(stderr, "Execute failed: %s\n", run.result.error.c_str());
      return 1;
    }
    for (const auto& test : run.result.tests) {
      if (!test.passed) return std::fprintf(stderr, "a check failed: %s\n", test.name.c_str()), 1;
    }
    if (i > 0) ours.push_back(ms);  // the first warms the connection pool and the caches
    const double curl = CurlOnce(url);
    if (i > 0) theirs.push_back(curl);
  }
  const double a = Median(ours), b = Median(theirs);
  std::printf("10 MiB JSON response, Execute in process (checks, extraction, hiding): median %.1f ms\n", a);
  std::printf("same body, curl -s -o /dev/null as a process:                      median %.1f ms\n", b);
  std::printf("ratio %.2fx (target: at most 3x curl)\n", a / b);
  return 0;
}
