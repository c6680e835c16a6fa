// OpenAPI generation: the saved HTTP and GraphQL requests of a workspace as an OpenAPI 3.0.3
// document (a JSON tree), with a list of issues saying what was left out, changed or guessed.
// A request that cannot be mapped is skipped with an issue; only an invalid workspace or an
// unknown environment fails the generation. Every text taken from the workspace is scrubbed
// of secrets on its way in (builder.h).
//
// Thread-safety: a pure function of its arguments.
#pragma once

#include <string>
#include <vector>

#include "apidocs/builder.h"
#include "base/json.h"
#include "base/result.h"

namespace corvane::apidocs {

inline constexpr std::string_view kDocumentDescription =
    "Corvane에서 내보낸 HTTP API 문서. 실행 스크립트와 개인 인증값은 포함하지 않습니다.";

struct Generated {
  Json document;
  std::vector<Issue> issues;
};

// The document of the workspace, with public values of the environment whose id is given
// (none when empty) standing in for variables.
Result<Generated> OpenAPI(const Json& workspace, const std::string& environmentID);

// Number of operations in a document: method entries summed over all paths.
int OperationCount(const Json& document);

}  // namespace corvane::apidocs
