// MCP over HTTP, the web service's /mcp: one JSON-RPC request per POST, answered at once by
// the web service's own core, with folder and file arguments confined to the service root.
// The web service has already checked the token, the origin and the method.
//
// Thread-safety: stateless; called concurrently for concurrent requests.
#pragma once

#include <string>

#include "net/http_server.h"
#include "web/mcp.h"

namespace corvane::web {

// Answers one request. bodyTooLarge tells that the body passed the service's limit and was
// not read.
void ServeHTTPMCP(net::Response& res, const net::Request& req, bool bodyTooLarge, const std::string& root,
                  const ActionFunction& action);

}  // namespace corvane::web
