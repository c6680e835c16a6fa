/*
 * Starts the web service over a private app core: ServeCommand checks the host and port, takes the
 * token from the environment variable named by --token-env, resolves the service root and picks
 * the data folder, then creates the core. An optional first workspace must lie inside the root.
 * The web service forwards every action to the core; only after it has started is the token
 * written into the core's folder and the start-up JSON printed. The command then blocks until its
 * context is cancelled and closes the service before the core, because the service's callbacks
 * hold a raw pointer to the core.
 */
#include "command/serve.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "app/app.h"
#include "base/fs.h"
#include "base/ids.h"
#include "base/version.h"
#include "command/assets.h"
#include "command/command.h"
#include "command/paths.h"
#include "web/confine.h"
#include "web/web_service.h"

namespace corvane::command {

namespace {

constexpr size_t kMinTokenBytes = 32;
constexpr size_t kMaxTokenBytes = 4096;

// An empty variable name yields "" without looking at the environment, and so does an unset
// variable.
std::string Env(const std::string& name) {
  const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
  return value == nullptr ? "" : value;
}

}  // namespace

Result<std::string> ListenHost(const std::string& host, int64_t port) {
  // Only the exact lower-case "localhost" is mapped; every other host must already be an IP
  // literal.
  const std::string literal = host == "localhost" ? "127.0.0.1" : host;
  // Sized for an IPv6 address, so the same buffer serves both inet_pton calls.
  unsigned char address[sizeof(in6_addr)];
  const bool ip =
      inet_pton(AF_INET, literal.c_str(), address) == 1 || inet_pton(AF_INET6, literal.c_str(), address) == 1;
  // Port 0 is accepted.
  if (!ip || port < 0 || port > 65535) return Error("수신 IP와 포트를 확인하세요");
  return literal;
}

bool IsLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // For ::ffff:a.b.c.d the embedded IPv4 address starts at byte 12, so its first octet decides.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

Result<std::string> ServiceToken(const std::string& host, const std::string& variable, const std::string& value) {
  const bool loopback = IsLoopback(host);
  // Only a loopback listener may run without a configured token; a fresh one is made from 32
  // random bytes.
  if (loopback && value.empty()) {
    auto token = RandomHex(32);
    if (!token.ok()) return Error("서비스 토큰을 만들지 못했습니다");
    return token;
  }
  // A non-loopback host with an empty or short value gets the message that names the variable, so
  // the user learns which variable to set.
  if (!loopback && value.size() < kMinTokenBytes) {
    return Error("외부 수신에는 " + variable + "에 32자 이상의 명시적 토큰이 필요합니다");
  }
  if (value.size() < kMinTokenBytes || value.size() > kMaxTokenBytes) {
    return Error("서비스 토큰은 32~4096자로 지정하세요");
  }
  return value;
}

Result<std::string> ServiceRoot(const std::string& root) {
  auto absolute = fs::Absolute(root);
  if (!absolute.ok()) return absolute.error();
  auto resolved = fs::EvalSymlinks(*absolute);
  // A folder that does not exist fails symlink resolution and gets the same message as a path that
  // is not a folder.
  if (!resolved.ok()) return Error("기존 작업 폴더를 선택하세요");
  auto info = fs::Stat(*resolved);
  if (!info.ok() || !info->isDir) return Error("기존 작업 폴더를 선택하세요");
  return resolved;
}

Status WriteTokenFile(const std::string& path, const std::string& token) {
  // Lstat looks at the path itself, so a link there is refused instead of being followed; a
  // missing file lets the write go ahead.
  auto existing = fs::Lstat(path);
  if (existing.ok() && existing->isSymlink) return Error("서비스 토큰 파일은 연결된 파일에 저장할 수 없습니다");
  return fs::AtomicWrite(path, token);
}

int ServeCommand(const Invocation& call) {
  CommandFlags flags = NewFlagSet("serve", call.err);
  FlagSet& set = *flags.set;
  std::string* rootFlag = set.String("root", ".", "웹 서비스에서 접근할 작업 폴더");
  std::string* hostFlag = set.String("host", "127.0.0.1", "수신 IP 주소");
  int64_t* portFlag = set.Int("port", 5311, "서비스 포트");
  std::string* tokenEnv = set.String("token-env", "CORVANE_SERVER_TOKEN", "서비스 토큰을 담은 환경 변수 이름");
  std::string* origin = set.String("origin", "", "HTTPS 역방향 프록시의 허용 출처");
  std::string* workspaceFlag = set.String("workspace", "", "처음 열 작업공간 폴더");
  // Flag parsing failures return 2, unlike the other failures which go through PrintFailure.
  if (!set.Parse(call.args).ok()) return 2;
  if (!set.Args().empty()) return PrintFailure(call.err, Error("알 수 없는 서비스 매개변수입니다"));

  auto host = ListenHost(*hostFlag, *portFlag);
  if (!host.ok()) return PrintFailure(call.err, host.error());
  auto token = ServiceToken(*host, *tokenEnv, Env(*tokenEnv));
  if (!token.ok()) return PrintFailure(call.err, token.error());
  auto root = ServiceRoot(*rootFlag);
  if (!root.ok()) return PrintFailure(call.err, root.error());
  std::string dataDir = *flags.dataDir;
  if (dataDir.empty()) {
    const std::string privateFolder = PrivateRoot();
    // Without --data-dir the core needs a private folder; its web-service subfolder is used.
    if (privateFolder.empty()) return PrintFailure(call.err, Error("--data-dir 폴더를 지정하세요"));
    dataDir = fs::Join(privateFolder, "web-service");
  }

  // This core has no git tool: git actions that must run git fail with their own message.
  app::Options options;
  options.root = dataDir;
  options.serverRoot = *root;
  options.scriptExecutable = OwnExecutable();
  auto created = app::App::New(options);
  if (!created.ok()) return PrintFailure(call.err, created.error());
  // From here on every early return closes the core through the unique_ptr.
  std::unique_ptr<app::App> core = std::move(*created);  // closed when it goes out of scope

  if (!workspaceFlag->empty()) {
    // The workspace is resolved within the already resolved root, so the first workspace cannot
    // lie outside the served tree.
    auto directory = web::InsideRoot(*root, *workspaceFlag);
    if (!directory.ok()) return PrintFailure(call.err, directory.error());
    // discardChanges is set so opening does not stop on unsaved state in this fresh core.
    auto opened = core->Call(call.ctx, "open_workspace", {{"directory", *directory}, {"discardChanges", true}});
    if (!opened.ok()) return PrintFailure(call.err, opened.error());
  }

  web::WebConfig config;
  config.host = *host;
  // The cast cannot truncate, since ListenHost already limited the port to 0..65535.
  config.port = static_cast<uint16_t>(*portFlag);
  config.token = *token;
  config.origin = *origin;
  config.root = *root;
  config.assets = StoredAssets();
  app::App* app = core.get();
  // The callbacks capture the raw core pointer; this is valid only because the service is closed
  // before core->Close().
  config.action = [app](const Context& ctx, const std::string& method, const Json& params) {
    return app->Call(ctx, method, params);
  };
  config.encodedAction = [app](const Context& ctx, const std::string& method, const Json& params) {
    return app->CallEncoded(ctx, method, params);
  };
  auto service = web::StartWeb(std::move(config));
  if (!service.ok()) return PrintFailure(call.err, service.error());

  // The token file goes into the core's own root, which follows the data folder chosen above.
  const std::string tokenFile = fs::Join(core->root(), kTokenFileName);
  if (Status written = WriteTokenFile(tokenFile, *token); !written.ok()) return PrintFailure(call.err, written.error());
  PrintJson(call.out, Json{{"url", (*service)->URL}, {"tokenFile", tokenFile}, {"root", *root}, {"version", kVersion}});

  // Blocks until the invocation's context is cancelled; shutdown then closes the service first so
  // no action reaches a closed core.
  call.ctx.Wait();
  (*service)->Close();
  core->Close();
  return 0;
}

}  // namespace corvane::command
