/*
 * Builds the sync's refusals as coded errors whose JSON details travel as text, and applies the
 * text rules and the on-disk rules. ValidateDataRemote reads a remote in one of three forms, then
 * puts its host and path through normalisePath before comparing them with each distribution entry.
 * IsManagedPath pairs a whole-path pattern with a check of each path component. CheckWorkspace
 * first requires a regular workspace file and then hands off to SafeWorking, which uses look and
 * walkProtos to find links or non-regular files under the managed names. Every check reads the
 * disk with Lstat, so links are never followed.
 */
#include "gitsync/rules.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/fs.h"
#include "base/regex.h"
#include "base/url.h"
#include "base/utf8.h"

namespace corvane::gitsync {

// Details that are an empty JSON value are stored as empty text, and any others are stored as
// encoded JSON.
Error GitError(std::string code, std::string message, const Json& details) {
  Error error(std::move(message));
  error.WithCode(std::move(code), details.empty() ? std::string() : EncodeJson(details));
  return error;
}

// Details that cannot be decoded, or that are not an object, give an empty object, so callers can
// read keys without checking.
Json ErrorDetails(const Error& error) {
  if (error.details().empty()) return Json::object();
  auto decoded = DecodeJson(error.details());
  return decoded.ok() && decoded->is_object() ? *decoded : Json::object();
}

// Four host and path pairs. Alternate host names of the same service are listed separately,
// because hosts are compared exactly.
std::vector<DistributionRepository> DefaultDistributionRepositories() {
  return {{"github.com", "zint-corvane/corvane"},
          {"www.github.com", "zint-corvane/corvane"},
          {"ssh.github.com", "zint-corvane/corvane"},
          {"git.zint.dev", "corvane/corvane"}};
}

namespace {

constexpr std::string_view kRemoteCheck = "자료 저장소 주소를 확인하세요.";

Error invalidRemote(std::string_view message) { return GitError("INVALID_REMOTE", std::string(message)); }

// The explicit length 3 keeps the NUL in the set. A plain literal would end at the NUL and check
// only nothing.
bool hasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\0\r\n", 3)) != text.npos; }

// Backslashes become slashes, leading and trailing slashes are stripped, ASCII letters are
// lowercased, and one trailing ".git" is dropped. For example, "/Team/Data.git/" becomes
// "team/data". The slashes are stripped before the suffix check, so "x.git/" also loses ".git".
std::string normalisePath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  size_t begin = path.find_first_not_of('/');
  // A path made only of slashes becomes empty.
  path = begin == path.npos ? std::string() : path.substr(begin, path.find_last_not_of('/') - begin + 1);
  path = ToLowerASCII(path);
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".git") == 0) path.resize(path.size() - 4);
  return path;
}

}  // namespace

std::string Trim(std::string_view text) {
  const std::string_view space = " \t\r\n\v\f";
  size_t begin = text.find_first_not_of(space);
  if (begin == text.npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(space) - begin + 1));
}

// Consecutive NULs give empty pieces, but a trailing NUL adds none. For example, "a\0\0b\0" gives
// "a", "" and "b", and empty text gives no pieces.
std::vector<std::string_view> SplitNul(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    size_t end = std::min(text.find('\0'), text.size());
    parts.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return parts;
}

// Accepts three forms: an absolute local path, an scp-style "user@host:path", or a URL. The result
// is always the trimmed input, never the normalised form.
Result<std::string> ValidateDataRemote(std::string_view remote,
                                       const std::vector<DistributionRepository>& distribution) {
  std::string trimmed = Trim(remote);
  if (trimmed.empty() || trimmed.size() > 4096 || hasLineBreakOrNul(trimmed)) return invalidRemote(kRemoteCheck);
  std::string host;
  std::string path;
  if (trimmed.find("://") == trimmed.npos) {
    // An absolute local path is returned at once, without the distribution comparison.
    if (trimmed.front() == '/') return trimmed;
    static const Regex kShortSsh(R"(^(?:[A-Za-z0-9._-]+@)?([A-Za-z0-9._-]+):([^\s]+)$)");
    if (!RE2::FullMatch(re2::StringPiece(trimmed.data(), trimmed.size()), kShortSsh.re2(), &host, &path)) {
      return invalidRemote("전체 로컬 경로 또는 HTTPS·SSH 저장소 주소가 필요합니다.");
    }
    host = ToLowerASCII(host);
  } else {
    auto url = ParseURL(trimmed);
    if (!url.ok() || (url->Hostname().empty() && url->scheme != "file")) return invalidRemote(kRemoteCheck);
    const std::string& scheme = url->scheme;
    if (scheme != "https" && scheme != "http" && scheme != "ssh" && scheme != "file") {
      return invalidRemote("HTTPS·SSH 주소 또는 로컬 Git 경로를 사용하세요.");
    }
    // Only ssh may name a user, and never with a password. A query, a fragment and even a bare "#"
    // are refused along with credentials.
    bool userAllowed = scheme == "ssh" && !url->hasPassword;
    if (!url->rawQuery.empty() || url->forceQuery || !url->fragment.empty() || trimmed.find('#') != trimmed.npos ||
        (url->hasUser && !userAllowed)) {
      return invalidRemote("Git 인증 정보는 저장소 주소와 별도로 입력하세요.");
    }
    // A file URL may name no host, or "localhost".
    if (scheme == "file" && !url->host.empty() && url->Hostname() != "localhost") {
      return invalidRemote("로컬 저장소는 전체 파일 경로를 사용하세요.");
    }
    host = ToLowerASCII(url->Hostname());
    path = url->path;
  }
  path = normalisePath(std::move(path));
  // The trailing dot of a fully qualified host is dropped, so "example.com." compares as
  // "example.com". Hostname() carries no port, so a port does not hide a match.
  if (!host.empty() && host.back() == '.') host.pop_back();
  for (const DistributionRepository& repo : distribution) {
    if (host == repo.host && path == normalisePath(repo.path)) {
      return GitError("DISTRIBUTION_REPOSITORY",
                      "관리툴 배포 저장소는 자료 저장소로 사용할 수 없습니다. 별도의 Git 저장소를 연결하세요.");
    }
  }
  if (hasLineBreakOrNul(path)) return invalidRemote(kRemoteCheck);
  return trimmed;
}

// The pattern allows the workspace files, README.md and .gitignore. It also allows one level under
// requests, environments or folders, and any depth under protos. Each slash-separated component is
// then refused if it is ".", "..", or ".git" in any letter case. So "protos/.Git/x.proto" is
// refused, while "requests/.GIT.yaml" passes, because its component is the whole file name.
bool IsManagedPath(std::string_view path) {
  static const Regex kManaged(
      R"(^(api-workspace\.(json|yaml|yml)|README\.md|\.gitignore|(requests|environments|folders)/[^/\\\r\n\x00]+\.(json|yaml|yml)|protos/([^/\\\r\n\x00]+/)*[^/\\\r\n\x00]+\.proto)$)");
  if (!ValidUTF8(path) || !kManaged.Matches(path)) return false;
  size_t start = 0;
  // Running while start <= size visits the last component too. After the last one, start becomes
  // size + 1 and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == path.npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "." || part == ".." || ToLowerASCII(part) == ".git") return false;
    start = end + 1;
  }
  return true;
}

// The pattern requires an alphanumeric first character, so "-main" fails. The checks that follow
// refuse a trailing "/" or ".", "..", "//", "@{", and more than 160 bytes. The loop then refuses
// any component that starts with "." or ends with ".lock".
corvane::Status ValidateBranch(std::string_view branch) {
  static const Regex kBranch(R"(^[A-Za-z0-9][A-Za-z0-9._/-]*$)");
  bool valid = !branch.empty() && branch.size() <= 160 && kBranch.Matches(branch) && branch.back() != '/' &&
               branch.back() != '.' && branch.find("..") == branch.npos && branch.find("//") == branch.npos &&
               branch.find("@{") == branch.npos;
  for (size_t start = 0; valid && start < branch.size();) {
    size_t end = std::min(branch.find('/', start), branch.size());
    std::string_view part = branch.substr(start, end - start);
    if ((!part.empty() && part.front() == '.') || (part.size() >= 5 && part.substr(part.size() - 5) == ".lock")) {
      valid = false;
    }
    start = end + 1;
  }
  if (!valid) return GitError("INVALID_BRANCH", "Git 브랜치 이름을 확인하세요.");
  return Ok();
}

// Defaults fill an empty name or email before the checks. The name's length and characters are
// checked untrimmed, but the trimmed name is what goes into the option. The email needs exactly
// one "@" and no angle brackets or white space. The explicit lengths 5 and 7 keep the NUL in each
// set.
Result<std::vector<std::string>> AuthorArgs(std::string_view name, std::string_view email) {
  if (name.empty()) name = "Corvane";
  if (email.empty()) email = "corvane@localhost";
  std::string trimmedName = Trim(name);
  bool nameOk =
      name.size() <= 160 && !trimmedName.empty() && name.find_first_of(std::string_view("<>\r\n\0", 5)) == name.npos;
  bool emailOk = email.size() <= 254 && std::count(email.begin(), email.end(), '@') == 1 &&
                 email.find_first_of(std::string_view("<> \t\r\n\0", 7)) == email.npos;
  if (!nameOk || !emailOk) return GitError("INVALID_AUTHOR", "커밋 작성자 이름과 이메일을 확인하세요.");
  return std::vector<std::string>{"-c", "user.name=" + trimmedName, "-c", "user.email=" + std::string(email)};
}

// The relative path from base must not be ".", "..", start with "../", or be absolute. For
// example, "/a/b" against "/a/bc" gives "../bc", which is false.
bool Within(std::string_view base, std::string_view target) {
  auto rel = fs::Rel(base, target);
  if (!rel.ok()) return false;
  const std::string& r = *rel;
  return r != "." && r != ".." && r.rfind("../", 0) != 0 && !fs::IsAbs(r);
}

namespace {

Error unsafeFile(std::string message, const Json& details = Json::object()) {
  return GitError("UNSAFE_MANAGED_FILE", std::move(message), details);
}

// Looks at a path without following links; nullopt when nothing is there.
Result<std::optional<fs::FileInfo>> look(const std::string& path) {
  // Lstat does not follow links, so a link is reported as the link itself.
  auto info = fs::Lstat(path);
  if (info.ok()) return std::optional<fs::FileInfo>(*info);
  if (IsNotExist(info.error())) return std::optional<fs::FileInfo>();
  return info.error();
}

// Every entry is checked with Lstat. A link at any depth is refused, a folder is walked in turn,
// and anything else that is not a regular file is refused. The first refusal or error ends the
// walk.
corvane::Status walkProtos(const std::string& dir) {
  auto names = fs::ListDir(dir);
  if (!names.ok()) return names.error();
  for (const std::string& name : *names) {
    std::string path = fs::Join(dir, name);
    auto info = fs::Lstat(path);
    if (!info.ok()) return info.error();
    if (info->isSymlink) return unsafeFile("프로토콜 자료 폴더의 심볼릭 링크는 허용하지 않습니다.");
    if (info->isDir) {
      if (corvane::Status s = walkProtos(path); !s.ok()) return s;
    } else if (!info->isRegular) {
      return unsafeFile("프로토콜 자료 파일은 일반 파일이어야 합니다.");
    }
  }
  return Ok();
}

}  // namespace

corvane::Status CheckWorkspace(const std::string& dir) {
  bool found = false;
  // All three names are looked at, even after one is found, so an error on any of them still stops
  // the check. A link with a workspace name does not count, because look does not follow it.
  for (const char* name : {"api-workspace.yaml", "api-workspace.yml", "api-workspace.json"}) {
    auto info = look(fs::Join(dir, name));
    if (!info.ok()) return info.error();
    if (*info && (*info)->isRegular) found = true;
  }
  if (!found) return GitError("NOT_API_WORKSPACE", "Corvane 작업 공간 파일이 있는 폴더를 선택하세요.");
  return SafeWorking(dir);
}

// Each of the three data folders may be absent, but if present it must be a real folder. Inside
// it, only names IsManagedPath accepts are checked, and an entry that is gone by the time of its
// Lstat is skipped. The top-level files are checked next, then the protos tree.
corvane::Status SafeWorking(const std::string& dir) {
  for (const char* folder : {"requests", "environments", "folders"}) {
    std::string path = fs::Join(dir, folder);
    auto info = look(path);
    if (!info.ok()) return info.error();
    if (!*info) continue;
    // Lstat reports a link to a folder as not a folder, so a linked data folder fails here.
    if (!(*info)->isDir || (*info)->isSymlink) return unsafeFile("자료 폴더의 심볼릭 링크는 허용하지 않습니다.");
    auto names = fs::ListDir(path);
    if (!names.ok()) return names.error();
    for (const std::string& name : *names) {
      if (!IsManagedPath(std::string(folder) + "/" + name)) continue;
      auto entry = fs::Lstat(fs::Join(path, name));
      if (!entry.ok()) {
        if (IsNotExist(entry.error())) continue;
        return entry.error();
      }
      if (!entry->isRegular) return unsafeFile("자료 파일의 심볼릭 링크나 폴더는 허용하지 않습니다.");
    }
  }
  for (const char* name :
       {"api-workspace.json", "api-workspace.yaml", "api-workspace.yml", "README.md", ".gitignore"}) {
    auto info = look(fs::Join(dir, name));
    if (!info.ok()) return info.error();
    if (*info && !(*info)->isRegular) return unsafeFile("자료 파일의 심볼릭 링크는 허용하지 않습니다.");
  }
  auto protos = look(fs::Join(dir, "protos"));
  if (!protos.ok()) return protos.error();
  if (!*protos) return Ok();
  if ((*protos)->isSymlink) return unsafeFile("프로토콜 자료 폴더의 심볼릭 링크는 허용하지 않습니다.");
  if (!(*protos)->isDir) return unsafeFile("프로토콜 자료 파일은 일반 파일이어야 합니다.");
  return walkProtos(fs::Join(dir, "protos"));
}

}  // namespace corvane::gitsync
