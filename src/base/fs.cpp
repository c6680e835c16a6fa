/*
 * Wraps POSIX calls so each failure returns as an Error reading "op path: reason" with its errno
 * kept. Path helpers are purely lexical, except Absolute and Rel, which read the working folder.
 * Writers open files exclusively without following links, write everything with WriteAll and
 * finish with Close, which can fsync first, while the FileDescriptor guard closes whatever an
 * early return leaves open. RemoveAll walks folders through descriptors so links inside are
 * deleted, not followed.
 */
#include "base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/ids.h"

namespace corvane::fs {
namespace {

FileInfo ToFileInfo(const struct stat& st) {
  FileInfo info;
  info.isRegular = S_ISREG(st.st_mode);
  info.isDir = S_ISDIR(st.st_mode);
  info.isSymlink = S_ISLNK(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.mode = st.st_mode;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

// Closes a descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the result, so a failed close of a written file is not lost.
  int Close() {
    // Resetting fd_ to -1 makes any later Close, the destructor's included, a no-op returning 0,
    // so a number is never closed twice.
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status WriteAll(int fd, std::string_view data, const std::string& path) {
  // write may accept fewer bytes than asked, so the loop resumes from the offset reached; an
  // interrupted call is retried.
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("write", path, errno);
    }
    written += static_cast<size_t>(n);
  }
  return Ok();
}

Status Close(FileDescriptor& fd, const std::string& path, bool flush) {
  // fsync runs before close so flushed data is on disk before success is reported; if fsync fails,
  // the guard still closes the descriptor.
  if (flush && ::fsync(fd.get()) != 0) return SystemError("fsync", path, errno);
  if (fd.Close() != 0) return SystemError("close", path, errno);
  return Ok();
}

bool IsDirAt(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Deletes the entries of an opened folder and their contents without following links. The
// descriptor is consumed. Folders are walked with an explicit stack of open descriptors and
// every step is relative to its parent's descriptor, so a link swapped in mid-way is removed
// as a link and never followed.
Status RemoveFolderContents(int rootFd, const std::string& rootPath) {
  // nameInParent is empty for the root, whose own removal is left to the caller; for any other
  // folder it names the entry removed from the parent once the folder is empty.
  struct OpenFolder {
    DIR* dir;
    std::string path;
    std::string nameInParent;
  };
  // Only the first failure is kept; the walk continues so as much as possible is removed.
  std::optional<Error> firstError;
  const auto fail = [&](const std::string& op, const std::string& path, int err) {
    if (!firstError) firstError = SystemError(op, path, err);
  };
  // fdopendir takes over rootFd only when it succeeds, so on failure it is closed here.
  DIR* rootDir = ::fdopendir(rootFd);
  if (rootDir == nullptr) {
    const int err = errno;
    ::close(rootFd);
    return SystemError("opendir", rootPath, err);
  }
  std::vector<OpenFolder> stack;
  stack.push_back({rootDir, rootPath, ""});
  while (!stack.empty()) {
    OpenFolder& top = stack.back();
    // readdir returns null both at the end and on error; only a nonzero errno tells them apart.
    errno = 0;
    struct dirent* entry = ::readdir(top.dir);
    if (entry != nullptr) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const int dirFd = ::dirfd(top.dir);
      const std::string childPath = Join(top.path, name);
      // unlinkat without AT_REMOVEDIR removes files and links of any kind, links to folders
      // included, without following them; ENOENT means the entry is already gone.
      if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
      // A folder makes unlinkat fail with EISDIR or EPERM depending on the system; any other error
      // is recorded and the entry skipped.
      if (errno != EISDIR && errno != EPERM) {
        fail("unlinkat", childPath, errno);
        continue;
      }
      // If the entry became a link or a non-folder since the unlink attempt, O_NOFOLLOW or
      // O_DIRECTORY makes this open fail, so the walk does not descend through it.
      const int childFd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd < 0) {
        if (errno != ENOENT) fail("openat", childPath, errno);
        continue;
      }
      DIR* childDir = ::fdopendir(childFd);
      if (childDir == nullptr) {
        fail("opendir", childPath, errno);
        ::close(childFd);
        continue;
      }
      // push_back may reallocate the stack, which is why the reference top must not be touched
      // after it.
      stack.push_back({childDir, childPath, name});  // top is not used after this
      continue;
    }
    // The folder is exhausted: it is closed, then removed from its parent through the parent's
    // descriptor.
    if (errno != 0) fail("readdir", top.path, errno);
    OpenFolder done = std::move(top);
    stack.pop_back();
    ::closedir(done.dir);
    if (!stack.empty()) {
      if (::unlinkat(::dirfd(stack.back().dir), done.nameInParent.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        fail("unlinkat", done.path, errno);
      }
    }
  }
  if (firstError) return *firstError;
  return Ok();
}

}  // namespace

Result<FileInfo> Lstat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return SystemError("lstat", path, errno);
  return ToFileInfo(st);
}

Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return SystemError("stat", path, errno);
  return ToFileInfo(st);
}

// Lexical cleaning with the usual rules: one slash between elements, "." elements dropped,
// ".." removing the element before it (and kept at the start of a relative path).
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[:dotdot] cannot be backtracked over
  // A rooted path starts as "/" with dotdot at 1, so extra leading slashes collapse and ".." at
  // the root is dropped: "/../a" gives "/a".
  if (rooted) {
    out += '/';
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      // For "a/../..", the first ".." drops "a" leaving "", and the second has nothing to
      // backtrack over, so ".." is kept and dotdot becomes 2.
      if (out.size() > dotdot) {
        // w walks back to the element's leading slash or to dotdot: "a/b" resizes to "a", and "/a"
        // to "/".
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      // A separator precedes every element except the first of a relative path and the first after
      // the root slash.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::string_view base, std::string_view name) {
  // Two empty parts give "" rather than "."; any other join is cleaned, so "a/" and "../b" give
  // "b".
  if (base.empty() && name.empty()) return "";
  if (base.empty()) return Clean(name);
  if (name.empty()) return Clean(base);
  std::string joined(base);
  joined += '/';
  joined += name;
  return Clean(joined);
}

std::string Dir(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Everything up to and including the last slash is cleaned: "/a/b/" gives "/a/b", and "//x"
  // gives "/".
  return Clean(path.substr(0, slash + 1));
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path.empty()) return "/";
  return std::string(path);
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> Absolute(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  std::string cwd(PATH_MAX, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return SystemError("getcwd", "", errno);
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  return Join(cwd, path);
}

Result<std::string> Rel(std::string_view basePath, std::string_view targetPath) {
  Result<std::string> baseAbs = Absolute(basePath);
  if (!baseAbs.ok()) return baseAbs.error();
  Result<std::string> targetAbs = Absolute(targetPath);
  if (!targetAbs.ok()) return targetAbs.error();
  const std::string& base = *baseAbs;
  const std::string& target = *targetAbs;
  if (base == target) return std::string(".");

  // Both are clean and absolute; walk to the first element where they differ.
  const size_t bl = base.size();
  const size_t tl = target.size();
  // b0 and t0 mark where the current element starts in each path and bi and ti where it ends;
  // elements are compared whole, so "/ab" and "/a" differ at "ab".
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && target[ti] != '/') ++ti;
    if (std::string_view(target).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) {
      break;
    }
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
    if (b0 == bl && t0 == tl) break;
  }
  if (std::string_view(base).substr(b0, bi - b0) == "..") {
    return Error("Rel: can't make " + std::string(targetPath) + " relative to " + std::string(basePath));
  }
  std::string out;
  // Each base element past the common part costs one "..": "/a/b/c" against "/a/x" leaves "b/c",
  // giving "../..", then "/x" makes "../../x".
  if (b0 != bl) {
    // Elements of base are left: climb out of each before going down into target.
    out = "..";
    for (size_t i = b0; i < bl; ++i) {
      if (base[i] == '/') out += "/..";
    }
    if (t0 != tl) {
      out += '/';
      out.append(target, t0, std::string::npos);
    }
    return out;
  }
  // Base is used up, so the target's remainder is the answer: base "/" and target "/a/b" match on
  // the empty root element and give "a/b".
  return target.substr(t0);
}

Result<std::string> EvalSymlinks(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return SystemError("realpath", path, errno);
  std::string out = resolved;
  std::free(resolved);
  return out;
}

Status MakeDirs(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return SystemError("mkdir", path, ENOTDIR);
  }
  // Create each missing folder from the top down.
  const std::string clean = Clean(path);
  std::vector<std::string> missing;
  // Climbs with Dir until an existing folder, the root or "." is reached, recording missing paths
  // deepest first. For "a/file/sub", "a/file" is recorded, and its mkdir then meets the file and
  // reports ENOTDIR.
  for (std::string p = clean; p != "/" && p != "." && !IsDirAt(p); p = Dir(p)) {
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0) {
      const int err = errno;
      if (err == EEXIST && IsDirAt(*it)) continue;  // made by someone else meanwhile
      return SystemError("mkdir", *it, err == EEXIST ? ENOTDIR : err);
    }
  }
  return Ok();
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return SystemError("open", path, errno);
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return SystemError("readdir", path, err);
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return Ok();
  // rmdir's error replaces unlink's unless rmdir says the path is not a folder, so a file keeps
  // unlink's reason and a non-empty folder reports ENOTEMPTY.
  int err = errno;
  if (::rmdir(path.c_str()) == 0) return Ok();
  // Report the folder's error unless the path is not a folder at all.
  if (errno != ENOTDIR) err = errno;
  return SystemError("remove", path, err);
}

Status RemoveAll(const std::string& path) {
  // A file or a link, even one to a folder, goes with this unlink and leaves any link target
  // untouched; a missing path counts as removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Ok();
  if (errno != EISDIR && errno != EPERM) return SystemError("unlink", path, errno);
  // O_NOFOLLOW refuses a link put in place after the unlink attempt; RemoveFolderContents then
  // consumes the descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Ok();
    return SystemError("open", path, errno);
  }
  Status contents = RemoveFolderContents(fd, path);
  // When rmdir fails, the contents error is preferred as what kept the folder non-empty; once
  // rmdir succeeds, earlier errors are dropped.
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) {
    if (!contents.ok()) return contents;
    return SystemError("rmdir", path, errno);
  }
  return Ok();
}

Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return SystemError("rename", from + " " + to, errno);
  return Ok();
}

Status SyncDir(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return SystemError("open", path, errno);
  if (::fsync(fd.get()) != 0) return SystemError("fsync", path, errno);
  return Ok();
}

Status AtomicWrite(const std::string& path, std::string_view data, Durability durability) {
  const std::string folder = Dir(path);
  // The temporary file sits in the target's folder so the rename stays within one file system.
  const std::string temp = Join(folder, Base(path) + "." + NewID() + ".tmp");
  // Whatever permission the target had, it ends up with this file's 0600 after the rename.
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return SystemError("open", temp, errno);
  const bool flush = durability == Durability::kFlushed;
  Status status = WriteAll(fd.get(), data, temp);
  // Closing, with flushing when asked, comes before the rename, so the target name never points at
  // a partly written file.
  if (status.ok()) status = Close(fd, temp, flush);
  if (status.ok()) status = Rename(temp, path);
  if (!status.ok()) {
    fd.Close();
    ::unlink(temp.c_str());
    return status;
  }
  // The rename is durable once the folder is flushed; the content is in place either way.
  if (flush) (void)SyncDir(folder);
  return Ok();
}

Status WriteNewFile(const std::string& path, std::string_view data, mode_t mode) {
  // O_EXCL with O_NOFOLLOW fails on any existing entry, including a link whose target is missing,
  // so nothing is replaced or followed.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) return SystemError("open", path, errno);
  Status status = WriteAll(fd.get(), data, path);
  if (status.ok()) status = Close(fd, path, /*flush=*/true);
  if (!status.ok()) {
    // The file is ours (created exclusively); a half-written one must not stay behind.
    fd.Close();
    ::unlink(path.c_str());
  }
  return status;
}

Result<std::string> ReadLimited(const std::string& path, uint64_t limit) {
  // O_NONBLOCK keeps a named pipe or device from stalling the open; it is refused below.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return SystemError("open", path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return SystemError("stat", path, errno);
  // Checked on the opened file, so a swap after a look cannot slip a device or folder in.
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
    return Error("파일 크기나 형식을 확인하세요");
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size) + 1);
  char buffer[65536];
  while (data.size() <= limit) {
    // Reads never go more than one byte past the limit. With limit 8 and a /proc file whose stated
    // size is 0, the reads ask for at most 9 bytes in all, and once the ninth arrives the loop
    // ends and the growth error follows.
    const uint64_t wanted = std::min<uint64_t>(sizeof buffer, limit + 1 - data.size());
    const ssize_t n = ::read(fd.get(), buffer, static_cast<size_t>(wanted));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("read", path, errno);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  // The file grew after the size check.
  if (data.size() > limit) return Error("파일 크기 제한을 초과했습니다");
  return data;
}

}  // namespace corvane::fs
