// The request's description and the saved response examples that the mock server and the
// documentation use.

import type { ViewProps } from '../props';
import { JsonEditor } from '../controls/JsonEditor';
import type { Example } from '../../core/types';

const SUCCESS_EXAMPLE: Example = {
  name: '성공',
  status: '200',
  contentType: 'application/json',
  body: '{\n  "ok": true\n}',
};

export function DescriptionTab({ c, v }: ViewProps) {
  const request = v.draft!;
  const examples = request.examples ?? [];
  return (
    <div class="stack">
      <label class="field">
        <span class="field-label">설명</span>
        <textarea
          class="input"
          rows={5}
          value={request.description ?? ''}
          onInput={(e) => c.changeRequest({ description: e.currentTarget.value })}
        />
      </label>
      <JsonEditor
        label="Mock·웹 문서에서 사용할 응답 예시"
        value={examples}
        onChange={(value) => c.changeRequest({ examples: value as Example[] })}
      />
      <button type="button" class="ghost-button small" onClick={() => c.changeRequest({ examples: [...examples, { ...SUCCESS_EXAMPLE }] })}>
        성공 예시 추가
      </button>
    </div>
  );
}
