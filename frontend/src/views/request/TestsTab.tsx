// Declarative checks of the response and extractions of JSON values into variables.

import type { ViewProps } from '../props';
import { JsonList } from '../controls/JsonList';

export function TestsTab({ c, v }: ViewProps) {
  const request = v.draft!;
  return (
    <div class="stack">
      <div class="section-title">
        <strong>응답 검사와 변수 추출</strong>
      </div>
      <JsonList
        label="검사 목록"
        items={request.tests ?? []}
        onChange={(tests) => c.changeRequest({ tests })}
        addLabel="상태 코드 검사 추가"
        template={{ type: 'status', name: '상태 코드 200', expected: 200 }}
      />
      <JsonList
        label="추출 목록 · JSON 경로 → 변수"
        items={request.extract ?? []}
        onChange={(extract) => c.changeRequest({ extract })}
        addLabel="추출 추가"
        template={{ path: '$.id', variable: 'RESOURCE_ID' }}
      />
    </div>
  );
}
