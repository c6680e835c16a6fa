/*
 * Turns a proto path from a request or an import into a clean "/"-separated path relative to the
 * protos folder, or into a refusal. ProtoRelative refuses NUL bytes, turns backslashes into
 * slashes and refuses any ".." or ".git" segment in any letter case. An absolute path is then cut
 * down to its part below protosFolder, and a relative one is cleaned. Finally the result must name
 * a file with a .proto extension.
 */
#include "grpc/proto_path.h"

#include <algorithm>
#include <vector>

namespace corvane::grpcclient {
namespace {

constexpr std::string_view kBadPath = "잘못된 proto 경로입니다";
constexpr std::string_view kOutside = "proto 경로는 protos 폴더 내부여야 합니다";
constexpr std::string_view kNotProtoFile = "proto 경로는 protos 폴더 내부의 .proto 파일이어야 합니다";

// Splits at every "/" and keeps empty segments: "a//b/" gives "a", "", "b", "", and "" gives one
// empty segment; the <= bound adds the trailing one.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

bool IsGitFolder(std::string_view segment) {
  // OR-ing 0x20 into each letter matches ".git" in any case, so ".GIT" and ".Git" match too.
  return segment.size() == 4 && segment[0] == '.' &&
         std::equal(segment.begin() + 1, segment.end(), "git", [](char a, char b) { return (a | 0x20) == b; });
}

// The path with empty and "." segments removed ("" for the folder itself).
std::string Clean(std::string_view path) {
  std::string cleaned;
  for (std::string_view segment : Segments(path)) {
    if (segment.empty() || segment == ".") continue;
    if (!cleaned.empty()) cleaned += '/';
    cleaned += segment;
  }
  return cleaned;
}

bool HasProtoExtension(std::string_view relative) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  std::string_view name = relative.substr(relative.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // Only the last dot counts, so "a.proto.bak" has ".bak"; ASCII case is ignored, so ".PROTO"
  // passes.
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return extension == ".proto";
}

}  // namespace

ProtoPath ProtoRelative(std::string_view path, std::string_view protosFolder, bool listed) {
  if (path.find('\0') != std::string_view::npos) return {"", std::string(kBadPath)};
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // Segments are checked before cleaning, so "dir/../a.proto" is refused even though it would stay
  // inside; "..\a.proto" is caught because backslashes were converted first.
  for (std::string_view segment : Segments(slashed)) {
    if (segment == ".." || IsGitFolder(segment)) return {"", std::string(kOutside)};
  }
  std::string_view rest = slashed;
  // Seven is the length of "protos/"; imports, with listed false, keep such a prefix as a real
  // subfolder.
  if (listed && rest.starts_with("protos/")) rest.remove_prefix(7);

  std::string relative;
  if (rest.starts_with('/')) {
    // An absolute path counts only when it lies inside the protos folder.
    std::string absolute = "/" + Clean(rest);
    // Both sides are cleaned and the folder gets a trailing "/", so "/work/space/protosx/a.proto"
    // does not count as inside "/work/space/protos".
    std::string folder = "/" + Clean(protosFolder) + "/";
    if (!absolute.starts_with(folder)) return {"", std::string(kNotProtoFile)};
    relative = absolute.substr(folder.size());
  } else {
    relative = Clean(rest);
  }
  // An empty result covers "", "." and the protos folder itself.
  if (relative.empty() || !HasProtoExtension(relative)) return {"", std::string(kNotProtoFile)};
  return {relative, ""};
}

}  // namespace corvane::grpcclient
