// The request's description and the saved response examples that the mock server and the
// documentation use.

import type { ViewProps } from '../props';
import { Field } from '../controls/Field';
import { JsonList } from '../controls/JsonList';
import type { Example } from '../../core/types';

const SUCCESS_EXAMPLE: Example = {
  name: '성공',
  status: '200',
  contentType: 'application/json',
  body: '{\n  "ok": true\n}',
};

export function DescriptionTab({ c, v }: ViewProps) {
  const request = v.draft!;
  return (
    <div class="stack">
      <Field label="설명">
        <textarea
          class="input"
          rows={5}
          value={request.description ?? ''}
          onInput={(e) => c.changeRequest({ description: e.currentTarget.value })}
        />
      </Field>
      <JsonList
        label="Mock·웹 문서에서 사용할 응답 예시"
        items={request.examples ?? []}
        onChange={(examples) => c.changeRequest({ examples })}
        addLabel="성공 예시 추가"
        template={SUCCESS_EXAMPLE}
      />
    </div>
  );
}
