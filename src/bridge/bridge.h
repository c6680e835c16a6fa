// The app bridge: how other processes of the same user (the command line, the MCP server)
// reach the running desktop program instead of opening the workspace themselves. The desktop
// program serves POST /rpc on 127.0.0.1 and publishes the address and a fresh random token in
// "native-bridge.json" in the private data folder; a client reads that file, checks it, and
// posts one call. Any local process can reach the port, so the server answers only calls that
// carry the token and no browser Origin, and reads bodies only up to a limit.
//
// Thread-safety: the server calls its handler concurrently from its HTTP threads; Request,
// Ensure and CheckMaintenance share nothing and may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace corvane::net {
class HttpServer;
}

namespace corvane::bridge {

inline constexpr std::string_view kInfoFile = "native-bridge.json";
inline constexpr std::string_view kMaintenanceFile = "maintenance.json";
inline constexpr std::string_view kVersion = "1.2.2";

// A call's handler: the method name and parameter object in, a value or an error out.
using Handler = std::function<Result<Json>(const Context&, const std::string& method, const Json& params)>;

// The content of native-bridge.json.
struct Info {
  std::string url;    // "http://127.0.0.1:<port>"
  std::string token;  // 64 lower-case hexadecimal characters
  long long pid = 0;
  std::string version;
};

class Server {
 public:
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Stops serving and removes native-bridge.json when it is still this server's (a newer
  // instance's file is left alone). Later calls do nothing.
  void Close();

  const Info& info() const { return info_; }
  const std::string& root() const { return root_; }

 private:
  friend Result<std::unique_ptr<Server>> Start(const std::string& root, Handler handler);
  Server() = default;
  std::unique_ptr<net::HttpServer> http_;
  Info info_;
  std::string root_;
};

// Starts the bridge for the private data folder: fails with "Corvane가 이미 실행 중입니다"
// when another instance answers there, else listens, writes native-bridge.json (0600) and
// serves in the background.
Result<std::unique_ptr<Server>> Start(const std::string& root, Handler handler);

// Calls one method in the desktop program that serves the private data folder, through the
// checked native-bridge.json. A missing file gives the file system's not-found error.
Result<Json> Request(const Context& ctx, const std::string& root, const std::string& method, const Json& params);

// True when the error says that no desktop program serves the folder: the bridge file is
// missing or the connection was refused.
bool IsNotRunning(const Error& error);

// Fails while an installer's maintenance marker in the folder has not expired.
Status CheckMaintenance(const std::string& root);

// Returns the running desktop program's status object, starting the program file (detached)
// and waiting up to 35 s for it when nothing answers.
Result<Json> Ensure(const Context& ctx, const std::string& root, const std::string& executable);

}  // namespace corvane::bridge
