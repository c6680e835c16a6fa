// Declarative checks of the response and extractions of JSON values into variables.

import type { ViewProps } from '../props';
import { JsonEditor } from '../controls/JsonEditor';
import type { Check, Extraction } from '../../core/types';

export function TestsTab({ c, v }: ViewProps) {
  const request = v.draft!;
  const tests = request.tests ?? [];
  const extract = request.extract ?? [];
  return (
    <div class="stack">
      <div class="section-title">
        <strong>응답 검사와 변수 추출</strong>
      </div>
      <JsonEditor label="검사 목록" value={tests} onChange={(value) => c.changeRequest({ tests: value as Check[] })} />
      <button
        type="button"
        class="ghost-button small"
        onClick={() => c.changeRequest({ tests: [...tests, { type: 'status', name: '상태 코드 200', expected: 200 }] })}
      >
        상태 코드 검사 추가
      </button>
      <JsonEditor
        label="추출 목록 · JSON 경로 → 변수"
        value={extract}
        onChange={(value) => c.changeRequest({ extract: value as Extraction[] })}
      />
      <button
        type="button"
        class="ghost-button small"
        onClick={() => c.changeRequest({ extract: [...extract, { path: '$.id', variable: 'RESOURCE_ID' }] })}
      >
        추출 추가
      </button>
    </div>
  );
}
