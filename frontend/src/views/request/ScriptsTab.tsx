// Pre-request and post-response scripts, and the workspace switch that allows running them.

import type { ViewProps } from '../props';

export function ScriptsTab({ c, v }: ViewProps) {
  const request = v.draft!;
  const scripts = request.scripts ?? {};
  const enabled = v.state!.workspace.scriptsEnabled === true;
  return (
    <div class="stack">
      <label class="check-field">
        <input type="checkbox" checked={enabled} onChange={(e) => c.setScriptsEnabled(e.currentTarget.checked)} />이 작업공간의 스크립트
        실행 허용
      </label>
      <p class="hint">
        pm.test·Chai·환경변수·요청 변경을 지원해요. 파일·프로세스·외부 모듈·pm.sendRequest·setNextRequest는 지원하지 않아요. 시간 제한 2초.
      </p>
      <label class="field">
        <span class="field-label">요청 전</span>
        <textarea
          class="input mono"
          rows={8}
          spellcheck={false}
          value={scripts.preRequest ?? ''}
          onInput={(e) => c.changeRequest({ scripts: { ...scripts, preRequest: e.currentTarget.value } })}
        />
      </label>
      <label class="field">
        <span class="field-label">응답 후 검사</span>
        <textarea
          class="input mono"
          rows={8}
          spellcheck={false}
          value={scripts.tests ?? ''}
          onInput={(e) => c.changeRequest({ scripts: { ...scripts, tests: e.currentTarget.value } })}
        />
      </label>
    </div>
  );
}
