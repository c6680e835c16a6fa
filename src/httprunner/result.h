// The record of one request run: the response as received and decoded, the outcome of its
// checks and the values extracted from it. Results are shown to the user, kept in the
// response history and written to history.json, so their JSON form is fixed; the private
// body, private headers and extracted values never leave the process.
//
// Thread-safety: value types.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"

namespace corvane::httprunner {

// One header line, sent or received.
struct Header {
  std::string key;
  std::string value;
};

// The outcome of one check.
struct TestResult {
  std::string name;
  bool passed = false;
  Json expected;  // null when absent
  Json actual;
};

struct Result {
  std::string id;
  std::string requestId;
  std::string method;
  std::string url;
  int status = 0;
  std::string statusText;
  std::vector<Header> headers;
  std::string body;
  std::string bodyBase64;
  std::string privateBody;             // never serialised
  std::vector<Header> privateHeaders;  // never serialised
  std::string contentType;
  int64_t bytes = 0;
  double duration = 0;    // milliseconds
  std::string startedAt;  // RFC 3339, UTC
  std::vector<TestResult> tests;
  std::map<std::string, std::string> extracted;         // never serialised
  std::map<std::string, std::string> extractedPreview;  // "extracted" in JSON
  bool redacted = false;                                // left out of JSON when false
  std::string error;                                    // left out of JSON when empty
};

Json ToJson(const Header& header);
Json ToJson(const TestResult& test);
Json ToJson(const Result& result);
// The size of EncodeJson(ToJson(result)), counted without building either.
size_t EncodedSize(const Result& result);
// Reads a result back from its JSON form; members of the wrong type are left empty.
Result FromJson(const Json& value);

}  // namespace corvane::httprunner
