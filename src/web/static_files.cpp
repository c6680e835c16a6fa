/*
 * Answers a request path from an in-memory asset tree. ServeAsset cleans the path and looks the
 * file up, falling back to the tree's index page and then to a plain 404. serveFile then stamps an
 * ETag built from the file's digest, answers 304 when If-None-Match names it, and otherwise sends
 * the bytes with a content type chosen from the extension by ContentTypeFor.
 */
#include "web/static_files.h"

#include <cctype>
#include <string>

#include "base/fs.h"

namespace corvane::web {

namespace {

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

// Searched in order by exact, lower-cased extension with its leading dot; an extension listed
// twice would only ever yield its first entry.
constexpr TypeByExtension kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".wasm", "application/wasm"},
};

// Whether an If-None-Match header names the entity tag (weak or strong, or "*").
bool matchesTag(std::string_view header, std::string_view tag) {
  // Each comma-separated item is trimmed of spaces and tabs before comparing. For example
  // `W/"other", "abc"` against `"abc"` fails on the first item and matches on the second.
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    // Dropping the weak prefix makes the comparison weak: W/"abc" matches the strong tag "abc".
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
  }
  return false;
}

void serveFile(const AssetFile& file, const net::Request& req, net::Response& res) {
  // The digest in double quotes, so it compares directly with the quoted items of If-None-Match.
  const std::string tag = "\"" + std::string(file.digest) + "\"";
  res.headers.Set("ETag", tag);
  if (matchesTag(req.headers.Get("If-None-Match"), tag)) {
    res.status = 304;
    return;
  }
  // Only a full answer gets a type and body; a 304 carries just the ETag and the status.
  res.headers.Set("Content-Type", std::string(ContentTypeFor(file.path)));
  res.body.assign(file.bytes);
}

}  // namespace

std::string_view ContentTypeFor(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder name. For example "a.b/c" has dot 1 and slash
  // 3, so it gets the default type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension(name.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const TypeByExtension& t : kTypes) {
    if (t.extension == extension) return t.type;
  }
  return "application/octet-stream";
}

void ServeAsset(const AssetTree& tree, std::string_view path, const net::Request& req, net::Response& res) {
  // A slash is prefixed, the path is cleaned, and the first character is then dropped, so the tree
  // is searched by a relative name; "/" leaves an empty name, which means the index page.
  std::string name = fs::Clean("/" + std::string(path)).substr(1);
  if (name.empty()) name = "index.html";
  const AssetFile* file = tree.Find(name);
  // Paths that name no file are the application's own routes: they get its index page.
  if (file == nullptr) file = tree.Find("index.html");
  // Reached only when the tree holds neither the named file nor index.html.
  if (file == nullptr) {
    res.status = 404;
    res.headers.Set("Content-Type", "text/plain; charset=utf-8");
    res.body = "404 page not found\n";
    return;
  }
  serveFile(*file, req, res);
}

}  // namespace corvane::web
