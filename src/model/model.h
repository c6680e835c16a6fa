// The workspace document: one generic JSON tree that holds a whole workspace (its requests,
// folders, environments and global variables). This module creates new documents and
// requests with their defaults, mints identifiers and deep-copies documents; validation.h
// checks a document's shape. Keys that the program does not know are carried along
// unchanged by every copy.
//
// Thread-safety: free functions over caller-owned values; ID may be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"

namespace corvane::model {

using corvane::Json;

// The one document layout this program reads and writes.
inline constexpr int kSchemaVersion = 1;

// Names given to new things.
inline constexpr std::string_view kDefaultWorkspaceName = "나의 API 작업공간";
inline constexpr std::string_view kNewRequestName = "새 요청";
inline constexpr std::string_view kNewFolderName = "새 폴더";
inline constexpr std::string_view kNewEnvironmentName = "새 환경";
// A new request points at a reserved example domain so that sending it by accident reaches
// nobody's real service.
inline constexpr std::string_view kPlaceholderURL = "https://api.example.com/health";

// Request defaults.
inline constexpr double kDefaultTimeoutMs = 30000;

// Limits of a document, in bytes of UTF-8 text or in elements.
inline constexpr size_t kMaxDocumentBytes = 32u * 1024 * 1024;
inline constexpr size_t kMaxNameBytes = 800;
inline constexpr size_t kMaxListItems = 2000;
inline constexpr size_t kMaxValueBytes = 1024 * 1024;
inline constexpr size_t kMaxURLBytes = 20000;
inline constexpr size_t kMaxAuthFieldBytes = 20000;
inline constexpr size_t kMaxScriptBytes = 256 * 1024;
inline constexpr size_t kMaxChecks = 200;
inline constexpr size_t kMaxExtractions = 200;
inline constexpr size_t kMaxExamples = 100;
inline constexpr size_t kMaxGrpcMethodBytes = 500;
inline constexpr size_t kMaxProtoFiles = 128;
inline constexpr size_t kMaxProtoPathBytes = 2000;
inline constexpr int kMaxTimeoutMs = 300000;
inline constexpr int kMaxStreamMessages = 1000;
inline constexpr int kMaxStreamDurationMs = 300000;

// A new workspace holding one new request. A blank name (empty after trimming Unicode white
// space) gives kDefaultWorkspaceName; any other name is kept exactly as given.
Json New(std::string_view name);

// A new request object with every default filled in.
Json Request();

// A new identifier: a random version-4 UUID in lower-case hexadecimal.
std::string ID();

// A deep copy equal to what encoding to JSON and decoding again gives: afterwards every
// number is a double (non-finite ones null), every text valid UTF-8 and every object a
// fresh map. Copying an already copied tree changes nothing.
Json Copy(const Json& doc);

// True when the text is a valid workspace, folder, request or environment identifier:
// 1 to 80 characters from A-Z, a-z, 0-9, "_" and "-".
bool ValidID(std::string_view id);

}  // namespace corvane::model
