// Serving the user-interface file tree over HTTP: a file by its path, the tree's index page
// for every path that names no file (the web application's own routes), content types by
// extension and conditional requests by each file's digest.
//
// Thread-safety: pure functions over an immutable tree.
#pragma once

#include <string_view>

#include "net/http_server.h"
#include "web/assets.h"

namespace corvane::web {

// Answers a GET or HEAD of the decoded request path from the tree.
void ServeAsset(const AssetTree& tree, std::string_view path, const net::Request& req, net::Response& res);
// The content type for a file name by its extension; "application/octet-stream" when unknown.
std::string_view ContentTypeFor(std::string_view name);

}  // namespace corvane::web
