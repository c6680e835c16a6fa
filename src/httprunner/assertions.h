// Checks and extractions of a response. A request carries checks that judge its response
// (status, text contained, duration, a JSON value equal to an expected one, a JSON value
// present) and extractions that copy values out of a JSON response into run variables for
// later requests. Both address JSON values with a small path language: "$" followed by
// ".name" and "[index]" steps. Checks are planned (validated and their paths parsed) before
// the request is sent, and evaluated once the whole body is read; what a check shows is
// hidden through the request's redactor and cut to a preview size.
//
// Thread-safety: pure functions; evaluate writes only to the result it is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "httprunner/json_text.h"
#include "httprunner/redact.h"
#include "httprunner/result.h"
#include "httprunner/types.h"

namespace corvane::httprunner {

inline constexpr size_t kMaxChecks = 200;
inline constexpr size_t kMaxExtractions = 200;
inline constexpr size_t kMaxCheckNameBytes = 800;
inline constexpr size_t kMaxPathBytes = 500;
inline constexpr size_t kMaxExtractedBytes = 1048576;
inline constexpr size_t kMaxExtractedTotalBytes = 4194304;
inline constexpr size_t kMaxPreviewBytes = 8192;
inline constexpr size_t kMaxContainsObservedBytes = 4096;

inline constexpr std::string_view kTooManyChecks = "검사 또는 추출 목록이 너무 큽니다";
inline constexpr std::string_view kBadCheckType = "검사 종류를 확인하세요";
inline constexpr std::string_view kCheckNameTooLarge = "검사 이름이 너무 큽니다";
inline constexpr std::string_view kBadExtractionVariable = "추출 변수 이름을 확인하세요";
inline constexpr std::string_view kBadPath = "JSON 경로 형식을 확인하세요";
inline constexpr std::string_view kBadPathStep = "JSON 경로는 $.data.id 또는 $.items[0] 형식으로 입력하세요";
inline constexpr std::string_view kForbiddenPath = "허용하지 않는 JSON 경로입니다";
inline constexpr std::string_view kExtractedTooLarge = "[추출 값의 크기 제한을 초과했습니다]";
inline constexpr std::string_view kUnpreviewable = "[미리 볼 수 없는 값]";
inline constexpr std::string_view kCutMarker = "…";

// One step of a JSON path: ".name", or "[digits]" (kept as its digits, since on an object it
// names the member spelt that way).
struct PathStep {
  bool index = false;
  std::string name;
};
using JsonPath = std::vector<PathStep>;

struct PlannedCheck {
  Assertion check;
  JsonPath path;  // for "jsonEquals" and "jsonExists"
};

struct PlannedExtraction {
  Extraction extraction;
  JsonPath path;
};

// The enabled checks and extractions of a request, validated, in their order.
struct CheckPlan {
  std::vector<PlannedCheck> checks;
  std::vector<PlannedExtraction> extractions;
};

// Validates the enabled checks and extractions; disabled ones are dropped unexamined.
corvane::Result<CheckPlan> PlanChecks(const Request& request);

// Parses "$", "$.data.id", "$.items[0]" and the like.
corvane::Result<JsonPath> ParsePath(std::string_view path);

// The value the path leads to in a JSON tree, or null when there is none.
const Json* Lookup(const Json& root, const JsonPath& path);
// The same in a JSON text.
std::optional<JsonText::Node> Lookup(const JsonText& json, const JsonPath& path);

// Appends one outcome per planned check to result.tests and fills result.extracted and
// result.extractedPreview. The result must carry the status, the duration up to the last
// body byte and the unhidden decoded body (privateBody); parsed is the body's JSON value with
// numbers as written, ParseJSON(privateBody), or null when the body is not JSON. Never fails.
void Evaluate(const CheckPlan& plan, Result& result, const Json* parsed, const Redactor& hide);
// The same with the body read as JSON text (null when the body is not JSON).
void Evaluate(const CheckPlan& plan, Result& result, const JsonText* json, const Redactor& hide);

// A value as a check shows it: unchanged when its JSON encoding is at most 8192 bytes,
// otherwise the first 8192 bytes of that encoding followed by "…". Numbers kept as written
// come back as ordinary JSON numbers where that loses nothing, else as their text.
Json PreviewValue(const Json& value);

}  // namespace corvane::httprunner
