// native-bridge.json on disk: writing it atomically with permission 0600, and reading it back
// with every check a client makes before it trusts the address and the token: a regular file
// of this user (never followed through a symbolic link) of at most 16 KiB, a loopback URL
// without path, query or user information, a 64-digit hexadecimal token and a positive pid.
//
// Thread-safety: free functions over the shared file system.
#pragma once

#include <string>

#include "base/result.h"
#include "bridge/bridge.h"

namespace corvane::bridge {

inline constexpr std::string_view kInfoFormatMessage = "앱 연결 정보 형식/크기를 확인하세요";
inline constexpr std::string_view kInfoContentMessage = "앱 연결 정보를 확인하세요";

Status WriteInfoFile(const std::string& root, const Info& info);
// A missing file gives the file system's not-found error unchanged.
Result<Info> ReadInfoFile(const std::string& root);

}  // namespace corvane::bridge
