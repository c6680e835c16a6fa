/*
 * Builds and inspects Error values: Wrapf fills a template from the cause, Is and sysErrno walk
 * the cause chain from the outermost error inward, and SystemError turns an errno into an "op
 * path: reason" error.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace corvane {

Error Error::Wrapf(const std::string& templ, const Error& cause) {
  std::string out;
  for (size_t i = 0; i < templ.size(); ++i) {
    // Only the pair "%w" is replaced; a lone "%" or "%" before another character is copied as is.
    if (templ[i] == '%' && i + 1 < templ.size() && templ[i + 1] == 'w') {
      out += cause.message();
      ++i;
    } else {
      out += templ[i];
    }
  }
  return Wrap(std::move(out), cause);
}

bool Error::Is(const std::string& message) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->message() == message) return true;
  }
  return false;
}

int Error::sysErrno() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->errno_ != 0) return e->errno_;
  }
  return 0;
}

bool IsNotExist(const Error& error) { return error.sysErrno() == ENOENT; }

Error SystemError(const std::string& op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  // Operating-system reasons read in lower case inside a sentence ("no such file or directory").
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      (reason.size() < 2 || !(reason[1] >= 'A' && reason[1] <= 'Z'))) {
    // "No such file or directory" becomes "no such file or directory", while a reason starting
    // with two capitals keeps its case.
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  Error e(op + " " + path + ": " + reason);
  e.WithErrno(err);
  return e;
}

}  // namespace corvane
