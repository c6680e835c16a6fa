// The static documentation export: a self-contained site for the workspace's HTTP API in a
// new folder (the page that renders the OpenAPI document with Swagger UI, the document as
// openapi.json, the renderer's files and a README). The export never touches existing
// files: the target must be a new or empty folder, reached without symbolic links; the site
// is built in a temporary folder beside it and renamed into place, so a failure leaves
// nothing behind and the target holds a complete site or nothing.
//
// Thread-safety: Export may run on any thread; two exports to one target cannot both succeed.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "apidocs/builder.h"
#include "base/json.h"
#include "base/result.h"

namespace corvane::apidocs {

// The files of a site, in the order they are written.
inline constexpr std::array<std::string_view, 7> kSiteFiles = {
    "index.html", "openapi.json", "swagger-ui-bundle.js", "swagger-ui.css", "LICENSE", "NOTICE", "README.txt"};

struct Report {
  std::string directory;           // the resolved target folder
  std::vector<std::string> files;  // kSiteFiles
  int operations = 0;              // method entries summed over all paths
  std::vector<Issue> issues;
};
Json ToJson(const Report& report);

// Writes the site of the workspace (documented without an environment, so only globals give
// public values) into the target folder.
Result<Report> Export(const Json& workspace, const std::string& target);

}  // namespace corvane::apidocs
