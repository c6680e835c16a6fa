// Pre-request and post-response scripts, and the workspace switch that allows running them.

import type { ViewProps } from '../props';
import { CheckField } from '../controls/Field';
import { CodeField } from '../code/CodeEditor';

export function ScriptsTab({ c, v }: ViewProps) {
  const request = v.draft!;
  const scripts = request.scripts ?? {};
  const enabled = v.state!.workspace.scriptsEnabled === true;
  return (
    <div class="stack">
      <CheckField label="이 작업공간의 스크립트 실행 허용" checked={enabled} onChange={(checked) => c.setScriptsEnabled(checked)} />
      <p class="hint">
        pm.test·Chai·환경변수·요청 변경을 지원해요. 파일·프로세스·외부 모듈·pm.sendRequest·setNextRequest는 지원하지 않아요. 시간 제한 2초.
      </p>
      <CodeField
        label="요청 전"
        language="javascript"
        rows={8}
        value={scripts.preRequest ?? ''}
        onChange={(preRequest) => c.changeRequest({ scripts: { ...scripts, preRequest } })}
      />
      <CodeField
        label="응답 후 검사"
        language="javascript"
        rows={8}
        value={scripts.tests ?? ''}
        onChange={(tests) => c.changeRequest({ scripts: { ...scripts, tests } })}
      />
    </div>
  );
}
