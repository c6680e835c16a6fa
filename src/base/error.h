// Error: the one failure value of the program. It carries the exact user-facing message,
// an optional wrapped cause (the cause's text is already part of the message, as with a
// "%w" template), and for git failures a stable code and details. Errors are returned,
// never thrown across a package boundary.
//
// Thread-safety: a value type; distinct objects may be used from different threads.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace corvane {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error whose message already contains the cause's text, keeping the cause attached.
  static Error Wrap(std::string message, const Error& cause) {
    Error e(std::move(message));
    e.cause_ = std::make_shared<Error>(cause);
    return e;
  }
  // Replaces every "%w" in the template with the cause's message.
  static Error Wrapf(const std::string& templ, const Error& cause);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  const std::string& code() const { return code_; }
  const std::string& details() const { return details_; }

  Error& WithCode(std::string code, std::string details = {}) {
    code_ = std::move(code);
    details_ = std::move(details);
    return *this;
  }

  // The operating-system error number behind this error or its causes, 0 when none.
  int sysErrno() const;
  Error& WithErrno(int err) {
    errno_ = err;
    return *this;
  }

  // True when this error or one of its causes has the given message.
  bool Is(const std::string& message) const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::string code_;
  std::string details_;
  int errno_ = 0;
};

// Formats an error from the operating system as "op path: reason" and keeps its number.
Error SystemError(const std::string& op, const std::string& path, int err);
// The error, or one of its causes, is the operating system's "no such file or directory".
bool IsNotExist(const Error& error);

}  // namespace corvane
