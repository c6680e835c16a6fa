#include "command/batch_flags.h"

namespace corvane::command {

namespace {
constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::minutes(10);
}  // namespace

BatchFlags batchFlags(std::string_view command, std::ostream& err) {
  BatchFlags f;
  f.base = newFlagSet(command, err);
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
  return f;
}

Result<workspace::LoadedWorkspace> loadBatchWorkspace(const BatchFlags& flags) {
  if (!flags.base.set->Args().empty() || flags.workspace->empty()) return Error("--workspace 폴더를 지정하세요");
  return workspace::Load(*flags.workspace);
}

}  // namespace corvane::command
