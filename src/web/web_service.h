// The web service's HTTP server: the user-interface files for a browser, the core's action
// call at /rpc and MCP at /mcp. Every call must carry the bearer token; a browser call must
// come from the service's own origin (or the configured reverse proxy's); only a fixed list
// of actions is reachable; every folder or file a call names is confined to the service root.
//
// Thread-safety: requests are handled concurrently; the configuration is read-only once the
// server has started. WebServer::Close is called once, by the owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_server.h"
#include "web/assets.h"
#include "web/mcp.h"

namespace corvane::web {

// Bodies of /rpc and /mcp are read up to 40 MiB.
inline constexpr uint64_t kWebBodyLimit = 40ull * 1024 * 1024;

struct WebConfig {
  std::string host;  // an IP literal
  uint16_t port = 0;
  std::string token;
  std::string origin;                       // the allowed browser origin; empty: the service's own
  std::string root;                         // the service root: absolute, symbolic links resolved
  std::shared_ptr<const AssetTree> assets;  // none: the fallback page
  ActionFunction action;
  // The same core call answered as JSON text, for /rpc: the state object is then written from
  // the document's cached texts instead of being copied into a tree first. Unset: /rpc
  // encodes the answer of `action`.
  std::function<Result<std::string>(const Context&, const std::string& method, const Json& params)> encodedAction;
};

struct WebServer {
  std::unique_ptr<net::HttpServer> server;
  std::string URL;  // "http://" and the address actually bound

  // Shuts the server down gracefully, waiting at most 1 second for requests in flight.
  void Close();
};

// Checks the configuration and starts serving in the background.
Result<std::unique_ptr<WebServer>> StartWeb(WebConfig config);

// The rules the handler applies, exposed for their tests.
//
// An Authorization header of the scheme "Bearer " (spelled exactly so) and the token; the
// comparison takes the same time wherever the first difference lies.
bool TokenMatches(std::string_view authorization, std::string_view token);
// A request without an Origin header passes; otherwise its origin must be the allowed one, or
// without one, "http://" followed by the request's Host.
bool OriginAllowed(std::string_view origin, std::string_view allowed, std::string_view host);
// An allowed origin is empty or a bare http(s) origin: no user, path, query or fragment.
Status CheckAllowedOrigin(std::string_view origin);
// Whether the core's action table offers the action at /rpc.
bool AllowedAction(std::string_view method);

}  // namespace corvane::web
