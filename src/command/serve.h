// The `serve` command: runs a core of its own without the desktop window and offers it to a
// browser on this machine (or behind an HTTPS reverse proxy) through the web service. It
// checks where it listens, settles the service token and writes it to a file only the user
// can read, confines every folder to one service root, prints one start-up object and
// serves until interrupted or terminated.
//
// Thread-safety: the command runs on the calling thread; the helpers are pure functions of
// their arguments and the file system.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "command/commands.h"

namespace corvane::command {

int ServeCommand(const Invocation& call);

inline constexpr std::string_view kTokenFileName = "server-token.txt";

// The host to listen on: "localhost" becomes "127.0.0.1"; anything but an IP literal, or a
// port outside 0..65535, fails with "수신 IP와 포트를 확인하세요".
Result<std::string> ListenHost(const std::string& host, int64_t port);
// 127.0.0.0/8 and ::1 (also written as an IPv4-mapped address).
bool IsLoopback(const std::string& host);
// The token from the variable's value: generated (64 hexadecimal digits) when it is empty on
// a loopback host, required to have 32 to 4096 bytes otherwise.
Result<std::string> ServiceToken(const std::string& host, const std::string& variable, const std::string& value);
// The root folder made absolute with its symbolic links resolved; it must be a folder.
Result<std::string> ServiceRoot(const std::string& root);
// Writes the token (0600, replacing the file in one step); a symbolic link there is refused.
Status WriteTokenFile(const std::string& path, const std::string& token);

}  // namespace corvane::command
