// The JSON path of checks and extractions, as a workspace file writes it: the first line of
// the input is the path, the rest a response body. Any path parses or is refused without a
// fault, and a parsed path leads to the same value in the body's tree and in its index.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "httprunner/assertions.h"
#include "httprunner/body_json.h"
#include "httprunner/json_text.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace hr = corvane::httprunner;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  const std::string_view pathText = input.substr(0, lineEnd);
  auto path = hr::ParsePath(pathText);
  if (!path.ok()) {
    const std::string& message = path.error().message();
    Require(message == hr::kBadPath || message == hr::kBadPathStep || message == hr::kForbiddenPath,
            "a path is refused with a message of its own", message);
    return 0;
  }
  Require(pathText.size() <= hr::kMaxPathBytes, "a path over the length limit is accepted", pathText);
  if (lineEnd == std::string_view::npos) return 0;

  const std::string body(input.substr(lineEnd + 1));
  const auto tree = hr::ParseJSON(body);
  const auto index = hr::JsonText::Parse(body);
  Require(tree.has_value() == index.has_value(), "the tree and the index differ on the body", body);
  if (!index) return 0;
  const corvane::Json* inTree = hr::Lookup(*tree, *path);
  const auto inIndex = hr::Lookup(*index, *path);
  Require((inTree != nullptr) == inIndex.has_value(), "the path is found in one reading only", pathText);
  if (inTree != nullptr) {
    const auto indexed = hr::ParseJSON(index->raw(*inIndex));
    Require(indexed && *indexed == *inTree, "the path leads to different values", pathText);
  }
  return 0;
}
