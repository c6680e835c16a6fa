/*
 * Declares the flags that batch commands share on one flag set and turns the parsed values into
 * checked inputs. LoadBatchWorkspace requires --workspace and no positional arguments, and
 * RunVariables turns each --var into a member of a JSON object. The flag fields point into the
 * set, so they hold parsed values only after the set's Parse has run.
 */
#include "command/batch_flags.h"

namespace corvane::command {

namespace {
constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::minutes(10);
}  // namespace

BatchFlags ParseBatchFlags(std::string_view command, std::ostream& err) {
  BatchFlags f;
  f.base = NewFlagSet(command, err);
  FlagSet& set = *f.base.set;
  f.workspace = set.String("workspace", "", "작업공간 폴더");
  f.request = set.String("request", "", "요청 ID 또는 고유한 이름");
  f.environment = set.String("environment", "", "환경 ID 또는 고유한 이름");
  f.iterations = set.Int("iterations", 1, "반복 횟수");
  f.stopOnFailure = set.Bool("stop-on-failure", false, "첫 실패에서 중단");
  f.timeout = set.Duration("timeout", kDefaultTimeout, "명령 전체 제한 시간");
  f.output = set.String("output", "", "새 문서 출력 폴더");
  f.port = set.Int("port", 0, "모의 서버 포트, 0은 자동");
  f.secretsIndex = set.String("secrets-index", "", "개인 비밀값 이름 목록, 기본은 GUI와 공유");
  f.vars = set.StringList("var", "이번 실행에만 쓰는 값 KEY=VALUE (여러 번 지정 가능, 비밀값은 바꾸지 않음)");
  f.junit = set.String("junit", "", "JUnit XML 보고서 파일");
  f.html = set.String("html", "", "HTML 보고서 파일");
  return f;
}

Result<workspace::LoadedWorkspace> LoadBatchWorkspace(const BatchFlags& flags) {
  if (!flags.base.set->Args().empty() || flags.workspace->empty()) return Error("--workspace 폴더를 지정하세요");
  return workspace::Load(*flags.workspace);
}

Result<Json> RunVariables(const BatchFlags& flags) {
  Json variables = Json::object();
  for (const std::string& text : *flags.vars) {
    const size_t equals = text.find('=');
    // The text is split at the first '=': "a=b=c" gives key "a" with value "b=c", "=x" is refused,
    // and a repeated key keeps the last value.
    if (equals == std::string::npos || equals == 0) return Error("--var는 KEY=VALUE 형식으로 지정하세요");
    variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return variables;
}

}  // namespace corvane::command
