/*
 * Reads .proto files for the protobuf Importer from a workspace's protos folder and parses the
 * files a request lists. ParseProtos checks the workspace path and the list, makes each listed
 * path relative, then builds a ProtoSourceTree, a first-error collector and an Importer and
 * imports each file. The Importer calls Open for every file and import; Open checks cancellation
 * and the path rule, serves repeated names from its cache, reads new ones step by step through
 * Read without following links, and falls back to protobuf's built-in well-known types. Size and
 * count limits bound one parse, and the tree's first refusal is preferred as the error.
 */
#include "grpc/proto_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "grpc/proto_path.h"

namespace corvane::grpcclient {
namespace {

namespace pb = google::protobuf;

// 1 MiB per file, 256 files and 8 MiB in total per tree; at most 128 listed files per request.
constexpr size_t kMaxFileBytes = 1048576;
constexpr size_t kMaxFiles = 256;
constexpr size_t kMaxTotalBytes = 8388608;
constexpr size_t kMaxListed = 128;

constexpr const char* kSymlinkRefused = "proto 심볼릭 링크는 허용하지 않습니다";
constexpr const char* kBadFilePath = "proto 파일 경로를 확인하세요";

std::string SystemText(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Closes a descriptor when it goes out of scope.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int value) : fd(value) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) close(fd);
  }
  // Closes the held descriptor before taking the next, so walking down a path keeps only one
  // descriptor open.
  void Reset(int value) {
    if (fd >= 0) close(fd);
    fd = value;
  }
};

// Keeps the parser's first complaint, with its place in the file.
class FirstErrorCollector final : public pb::compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string& filename, int line, int column, const std::string& message) override {
    // Only the first complaint is kept; the parser counts lines and columns from zero, hence the
    // plus one, and a negative line means no position.
    if (!first.empty()) return;
    first = filename;
    if (line >= 0) first += ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1);
    first += ": " + message;
  }
  std::string first;
};

// The workspace folder and its protos folder must be folders of their own, not links.
std::string CheckRealFolder(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a workspace or protos folder that is a link fails the folder
  // test.
  if (lstat(path.c_str(), &st) != 0) return SystemText("lstat", path, errno);
  if (!S_ISDIR(st.st_mode)) return "proto 작업 폴더는 실제 폴더여야 합니다";
  return "";
}

}  // namespace

std::string ProtoSourceTree::Read(const std::string& relative, std::string& content, bool& missing) const {
  // O_NOFOLLOW refuses the protos folder itself when it is a link; links in the folders above it
  // are still followed.
  OwnedFd dir(open(protosFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) return SystemText("open", protosFolder_, errno);
  std::string walked = protosFolder_;
  size_t start = 0;
  while (true) {
    size_t slash = relative.find('/', start);
    bool last = slash == std::string::npos;
    // For "a/b.proto" the steps are "a" and then "b.proto" with last true; the relative path comes
    // cleaned, so no step is empty.
    std::string segment = relative.substr(start, last ? std::string::npos : slash - start);
    walked += "/" + segment;
    // Every step is looked at without following links, then opened refusing links, so a
    // step swapped for a link in between fails instead of leading out of the folder.
    struct stat st {};
    if (fstatat(dir.fd, segment.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Only a missing step sets missing, which lets Open fall back to a built-in well-known type.
      missing = errno == ENOENT;
      return SystemText("lstat", walked, errno);
    }
    if (S_ISLNK(st.st_mode)) return kSymlinkRefused;
    if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return kBadFilePath;
    // O_NONBLOCK on the final open keeps a file swapped for a FIFO after the check from blocking
    // the open.
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    int next = openat(dir.fd, segment.c_str(), flags);
    if (next < 0) return errno == ELOOP ? kSymlinkRefused : SystemText("open", walked, errno);
    dir.Reset(next);
    if (last) break;
    start = slash + 1;
  }
  struct stat st {};
  // The type is checked again on the opened descriptor, because the earlier check was made on the
  // name.
  if (fstat(dir.fd, &st) != 0 || !S_ISREG(st.st_mode)) return kBadFilePath;
  char buffer[65536];
  // Reading stops once the content exceeds the limit, so a larger file is refused after at most
  // one buffer beyond 1 MiB instead of being read whole.
  while (content.size() <= kMaxFileBytes) {
    ssize_t n = read(dir.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemText("read", walked, errno);
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  if (content.size() > kMaxFileBytes) return "proto 파일은 최대 1MB입니다";
  return "";
}

void ProtoSourceTree::Fail(std::string message) {
  // firstError_ keeps the first refusal for the error report; lastError_ is what the parser gets
  // from GetLastErrorMessage.
  if (firstError_.empty()) firstError_ = message;
  lastError_ = std::move(message);
}

pb::io::ZeroCopyInputStream* ProtoSourceTree::Open(const std::string& filename) {
  // The lock covers the cache, the running total and both error texts.
  std::lock_guard<std::mutex> lock(mu_);
  if (cancel_.cancelled()) {
    Fail("context canceled");
    return nullptr;
  }
  // Paths reaching Open are treated as imports, so a leading "protos/" stays a subfolder.
  ProtoPath path = ProtoRelative(filename, protosFolder_, false);
  if (!path.error.empty()) {
    Fail(path.error);
    return nullptr;
  }
  auto cached = cache_.find(path.relative);
  if (cached == cache_.end()) {
    std::string content;
    bool missing = false;
    std::string refusal = Read(path.relative, content, missing);
    if (!refusal.empty()) {
      // The well-known types (google/protobuf/timestamp.proto and the like) come with the
      // library when the workspace does not carry its own copy.
      const pb::FileDescriptor* known = missing && path.relative.starts_with("google/protobuf/")
                                            ? pb::DescriptorPool::generated_pool()->FindFileByName(path.relative)
                                            : nullptr;
      if (known == nullptr) {
        Fail(std::move(refusal));
        return nullptr;
      }
      // DebugString gives the built-in file back as .proto text for the parser.
      content = known->DebugString();
    }
    // A new file that would pass 256 cached files or 8 MiB in total is refused; cached files are
    // served again without counting.
    if (cache_.size() >= kMaxFiles || total_ + content.size() > kMaxTotalBytes) {
      Fail("proto 가져오기 용량을 초과했습니다");
      return nullptr;
    }
    total_ += content.size();
    cached = cache_.emplace(path.relative, std::move(content)).first;
  }
  // The stream points into the cached string, which std::map nodes keep in place, so it stays
  // valid for the tree's life; the caller owns the returned stream.
  return new pb::io::ArrayInputStream(cached->second.data(), static_cast<int>(cached->second.size()));
}

std::string ProtoSourceTree::GetLastErrorMessage() {
  std::lock_guard<std::mutex> lock(mu_);
  return lastError_;
}

std::string ProtoSourceTree::firstError() const {
  std::lock_guard<std::mutex> lock(mu_);
  return firstError_;
}

bool ParseProtos(const std::string& directory, const std::vector<std::string>& files, const CancelState& cancel,
                 ParsedProtos& parsed, CallError& error) {
  // The directory must be absolute, and the list may hold at most 128 entries.
  if (files.size() > kMaxListed || directory.empty() || directory[0] != '/') {
    error.message = "작업 폴더와 proto 파일 목록을 확인하세요";
    return false;
  }
  std::string workspace = directory;
  while (workspace.size() > 1 && workspace.back() == '/') workspace.pop_back();
  // Trailing slashes are dropped first, so "/w/" gives "/w/protos".
  std::string protosFolder = workspace + "/protos";
  // Either folder being a link or a plain file ends the parse before anything is read.
  for (const std::string& folder : {workspace, protosFolder}) {
    error.message = CheckRealFolder(folder);
    if (!error.message.empty()) return false;
  }
  std::vector<std::string> relatives;
  for (const std::string& file : files) {
    // Every listed path is checked before any file is opened, and the first bad one ends the call.
    ProtoPath path = ProtoRelative(file, protosFolder, true);
    if (!path.error.empty()) {
      error.message = path.error;
      return false;
    }
    relatives.push_back(path.relative);
  }

  parsed.tree = std::make_unique<ProtoSourceTree>(protosFolder, cancel);
  auto collector = std::make_unique<FirstErrorCollector>();
  // A typed reference is kept because parsed.errors holds the collector only as its base type.
  FirstErrorCollector& errors = *collector;
  parsed.errors = std::move(collector);
  // The importer is declared last in ParsedProtos, so it is destroyed before the tree and
  // collector it uses.
  parsed.importer = std::make_unique<pb::compiler::Importer>(parsed.tree.get(), parsed.errors.get());
  for (const std::string& relative : relatives) {
    if (parsed.importer->Import(relative) != nullptr) continue;
    // The accessor's own refusal says more than the parser's "file not found" around it.
    std::string cause = parsed.tree->firstError();
    // Without a refusal from the tree, the parser's first positioned complaint is used.
    if (cause.empty()) cause = errors.first.empty() ? "unknown error" : errors.first;
    error.message = "proto 정의를 읽지 못했습니다: " + cause;
    error.cause = cause;
    return false;
  }
  // Checked after all imports, so a cancel that arrived without making an Open fail still ends the
  // call with contextEnded set.
  if (cancel.cancelled()) {
    error.message = "context canceled";
    error.contextEnded = true;
    return false;
  }
  return true;
}

}  // namespace corvane::grpcclient
