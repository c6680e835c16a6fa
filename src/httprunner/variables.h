// Variable resolution: request fields refer to variables as {{name}}, and variable values may
// refer to other variables. Variables come from five sources, later ones winning: workspace
// globals, the selected environment, the request's own variables, the caller's private
// values and the values extracted earlier in the run. A pair marked secret removes the name
// instead of setting it, because a secret's value never comes from the shared document.
// Every source and every substitution is bounded (sizes, nesting depth, reference count,
// total resolved bytes) so that a hostile or careless workspace cannot exhaust memory or loop.
//
// Thread-safety: a resolver is used by one thread; the inputs are only read.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "httprunner/types.h"

namespace corvane::httprunner {

// Variable name -> text.
using VariableMap = std::map<std::string, std::string>;

inline constexpr size_t kMaxPairs = 2000;
inline constexpr size_t kMaxPairKeyBytes = 800;
inline constexpr size_t kMaxValueBytes = 1048576;
inline constexpr int kMaxReferenceDepth = 32;
inline constexpr int64_t kMaxExpansions = 20000;
inline constexpr int64_t kMaxResolvedBytes = 33554432;

inline constexpr std::string_view kPairsTooMany = "이름과 값 목록이 너무 큽니다";
inline constexpr std::string_view kPairTooLarge = "이름 또는 값이 너무 큽니다";
inline constexpr std::string_view kMapTooMany = "개인 변수 목록이 너무 큽니다";
inline constexpr std::string_view kMapEntryTooLarge = "변수 이름 또는 값이 너무 큽니다";
inline constexpr std::string_view kNoSuchEnvironment = "선택한 환경이 없습니다";
inline constexpr std::string_view kTextTooLarge = "치환할 값이 너무 큽니다";
inline constexpr std::string_view kTooDeep = "변수 참조가 너무 깊습니다";
inline constexpr std::string_view kTooManyReferences = "변수 참조가 너무 많습니다";
inline constexpr std::string_view kResultTooLarge = "치환한 값이 너무 큽니다";
inline constexpr std::string_view kTotalTooLarge = "치환한 변수 전체가 32MiB를 초과합니다";
inline constexpr std::string_view kBadReference = "변수 참조 형식을 확인하세요";
// "%s" is the variable name.
inline constexpr std::string_view kMissingVariable = "변수 값을 입력하세요: %s";
inline constexpr std::string_view kCircularReference = "변수가 서로 순환 참조합니다: %s";

// The size limits of one pair list: at most 2000 pairs, keys of at most 800 bytes and values
// of at most 1 MiB, enabled or not.
Status ValidatePairs(const std::vector<Pair>& pairs);

// The merged variables of one request preparation and their substituted values. Built only
// by NewResolver; afterwards every name is resolved and fields are substituted with
// interpolate. Its counters span every text substituted with it.
class Resolver {
 public:
  // Substitutes every {{name}} of the text; depth is 0 for a request field.
  corvane::Result<std::string> interpolate(std::string_view text, int depth);
  // The fully substituted value of a variable.
  corvane::Result<std::string_view> resolve(const std::string& name, int depth);

  VariableMap raw;                // merged sources before substitution
  VariableMap resolved;           // substituted values, filled as names are resolved
  std::set<std::string> pending;  // names under resolution (cycle detection)
  int64_t expansions = 0;         // references substituted so far
  int64_t resolvedBytes = 0;      // total bytes of the values in `resolved`

 private:
  friend corvane::Result<Resolver> NewResolver(const Workspace&, const Request*, std::string_view, const VariableMap&,
                                               const VariableMap&);

  // The substitution, also reporting how many levels of references the text holds (0 for a
  // text without references), so that a value reused from `resolved` is held to the same
  // depth limit as one resolved afresh.
  corvane::Result<std::string> substitute(std::string_view text, int depth, int& height);
  corvane::Result<std::string_view> resolveName(const std::string& name, int depth, int& height);

  std::map<std::string, int, std::less<>> heights_;  // levels of references below each resolved name
  bool building_ = false;
};

// Merges the sources (request may be null, an empty environment id selects none) and
// resolves every variable; the first error fails the whole resolver, whether or not a request
// uses the broken variable.
corvane::Result<Resolver> NewResolver(const Workspace& values, const Request* request, std::string_view environmentId,
                                      const VariableMap& privateValues, const VariableMap& runExtracted);

// Every variable of the sources, fully substituted.
corvane::Result<VariableMap> ResolveVariables(const Workspace& values, const Request* request,
                                              std::string_view environmentId, const VariableMap& privateValues,
                                              const VariableMap& runExtracted);

}  // namespace corvane::httprunner
