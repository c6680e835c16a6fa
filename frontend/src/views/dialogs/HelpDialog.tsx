// Usage tips, the MCP client settings for AI agents, and what is supported.

import { useEffect, useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Dialog } from '../controls/Dialog';

export function HelpDialog({ c, v }: ViewProps) {
  const [config, setConfig] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    void c.mcpConfig().then((text) => live && setConfig(text));
    return () => {
      live = false;
    };
  }, [c]);
  return (
    <Dialog title="사용 안내·AI 연결" onClose={() => c.closeDialog()} wide>
      <p>
        <strong>Corvane</strong> <span class="muted">{v.state?.version || __CORVANE_VERSION__}</span>
      </p>
      <ol class="tips">
        <li>
          <strong>1. 요청 만들기</strong>
          <span class="muted">왼쪽의 새 요청으로 주소와 메서드를 입력하고 보내기(Ctrl / ⌘ + Enter)를 누르세요.</span>
        </li>
        <li>
          <strong>2. 폴더로 저장</strong>
          <span class="muted">저장(Ctrl / ⌘ + S)하면 요청마다 YAML 파일이 생겨 Git으로 나누기 쉬워요.</span>
        </li>
        <li>
          <strong>3. 비밀값 분리</strong>
          <span class="muted">토큰은 {'{{TOKEN}}'}처럼 참조하고 값은 개인 비밀값으로 이 PC에만 보관하세요.</span>
        </li>
        <li>
          <strong>4. 가져오기와 문서</strong>
          <span class="muted">OpenAPI·Postman·cURL을 가져오고, Swagger 웹 문서와 로컬 Mock을 만들 수 있어요.</span>
        </li>
      </ol>
      <h3>외부 AI · 로컬 MCP</h3>
      <p class="hint">
        아래 설정을 MCP 클라이언트에 넣으면 AI 에이전트가 이 작업공간의 요청을 읽고 실행할 수 있어요. 실제 도구 요청 때 앱이 자동으로
        열려요. 운영체제 설치 위치가 바뀌면 앱을 한 번 열고 재연결하세요.
      </p>
      {config === undefined ? null : config ? (
        <textarea class="input mono" rows={10} readOnly value={config} />
      ) : (
        <p class="note">웹에서는 설치형 CLI에 remote 설정을 사용하세요. 서버의 접속 키가 필요합니다.</p>
      )}
      <h3>호환 범위</h3>
      <p class="hint">
        HTTP·GraphQL·WebSocket·SSE·gRPC(Unary·서버 스트리밍)를 지원해요. 스크립트는 pm API 일부를 2초 제한의 격리된 프로세스에서 실행해요.
      </p>
      <p class="hint">모든 자료는 이 PC의 작업 폴더에 있어 인터넷 없이도 쓸 수 있어요. 공유는 연결한 Git 저장소로만 이루어집니다.</p>
    </Dialog>
  );
}
