/*
 * Writes and reads the connection info file that links the bridge's server and clients. Reading
 * opens the file without following a link, accepts it only as a regular file owned by the
 * effective user and no larger than the limit, then decodes the JSON and checks each field's type
 * and value before it returns an Info. Writing hands the encoded JSON to an atomic replace under
 * the root.
 */
#include "bridge/info_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/ascii.h"
#include "base/fs.h"
#include "base/url.h"

namespace corvane::bridge {

namespace {

constexpr size_t kInfoLimit = 16384;

// Opens without following a link and reads at most the limit from what was opened, so the
// file checked is the file read.
Result<std::string> readOwnRegularFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting when the path names a FIFO; the type check after fstat
  // then refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // Only ENOENT stays a system error, so callers such as IsNotRunning can still tell "no file
    // yet" apart from a bad file.
    if (err == ENOENT) return SystemError("open", path, err);
    return Error(std::string(kInfoFormatMessage));  // ELOOP for a link, or a device
  }
  struct stat st {};
  std::string text;
  bool fits = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              static_cast<uint64_t>(st.st_size) <= kInfoLimit;
  if (fits) {
    // The buffer is one byte larger than the limit, so a file that grew after fstat is caught:
    // reading 16385 bytes makes got exceed the limit and fits false.
    text.resize(kInfoLimit + 1);
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A return of 0 is end of file and keeps fits; a read error clears it.
        fits = n == 0;
        break;
      }
      got += static_cast<size_t>(n);
    }
    text.resize(got);
    fits = fits && got <= kInfoLimit;
  }
  close(fd);
  if (!fits) return Error(std::string(kInfoFormatMessage));
  return text;
}

bool validURL(const std::string& text) {
  if (text.find('#') != std::string::npos) return false;
  Result<URL> url = ParseURL(text);
  if (!url.ok() || url->scheme != "http" || url->hasUser || !url->rawQuery.empty() || url->forceQuery ||
      url->Hostname() != "127.0.0.1" || (url->path != "" && url->path != "/")) {
    return false;
  }
  std::string port = url->Port();
  // Five digits at most keeps stoi within int; "00080" is accepted as port 80.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (!IsDigit(c)) return false;
  }
  int number = std::stoi(port);
  return number >= 1 && number <= 65535;
}

bool validToken(const std::string& token) {
  if (token.size() != 64) return false;
  for (char c : token) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

}  // namespace

Status WriteInfoFile(const std::string& root, const Info& info) {
  Json json{{"url", info.url}, {"token", info.token}, {"pid", info.pid}, {"version", info.version}};
  return fs::AtomicWrite(fs::Join(root, kInfoFile), EncodeJson(json), fs::Durability::kReplaced);
}

Result<Info> ReadInfoFile(const std::string& root) {
  Result<std::string> text = readOwnRegularFile(fs::Join(root, kInfoFile));
  if (!text.ok()) return text.error();
  Result<Json> json = DecodeJson(*text);
  if (!json.ok()) return json.error();
  const Error invalid{std::string(kInfoContentMessage)};
  if (!json->is_object()) return invalid;
  const Json& url = (*json)["url"];
  const Json& token = (*json)["token"];
  const Json& pid = (*json)["pid"];
  const Json& version = (*json)["version"];
  // A version that is null is accepted and later stored as an empty string.
  if (!url.is_string() || !token.is_string() || !pid.is_number() || !(version.is_string() || version.is_null())) {
    return invalid;
  }
  Info info;
  info.url = url.get<std::string>();
  info.token = token.get<std::string>();
  double pidNumber = pid.get<double>();
  // The pid must be a whole number from 1 to 2147483647; 12.5 fails the round trip, because the
  // cast to long long gives 12.
  if (!validURL(info.url) || !validToken(info.token) || !(pidNumber >= 1 && pidNumber <= 2147483647) ||
      pidNumber != static_cast<double>(static_cast<long long>(pidNumber))) {
    return invalid;
  }
  info.pid = static_cast<long long>(pidNumber);
  info.version = version.is_string() ? version.get<std::string>() : "";
  return info;
}

}  // namespace corvane::bridge
