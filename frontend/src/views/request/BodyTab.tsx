// The request body: none, JSON or text in a code editor, form fields as pairs, or a GraphQL query
// with its variables.

import type { ViewProps } from '../props';
import { CodeEditor, CodeField } from '../code/CodeEditor';
import { PairTable } from '../controls/PairTable';
import type { Body } from '../../core/types';

const MODES = [
  ['none', '없음'],
  ['json', 'JSON'],
  ['text', 'Text'],
  ['urlencoded', 'Form'],
  ['graphql', 'GraphQL'],
];

export function BodyTab({ c, v }: ViewProps) {
  const body = v.draft!.body ?? { mode: 'none' };
  const change = (patch: Partial<Body>) => c.changeRequest({ body: { ...body, ...patch } });
  return (
    <div class="stack">
      <div class="segmented" role="radiogroup" aria-label="본문 형식">
        {MODES.map(([mode, label]) => (
          <button
            type="button"
            key={mode}
            role="radio"
            aria-checked={body.mode === mode}
            class={body.mode === mode ? 'active' : ''}
            onClick={() => change({ mode })}
          >
            {label}
          </button>
        ))}
      </div>
      {body.mode === 'none' && <p class="muted empty">이 요청에는 본문이 없어요.</p>}
      {(body.mode === 'json' || body.mode === 'text') && (
        <CodeEditor
          label="본문"
          language={body.mode === 'json' ? 'json' : 'text'}
          rows={12}
          value={body.text ?? ''}
          onChange={(text) => change({ text })}
        />
      )}
      {body.mode === 'urlencoded' && <PairTable pairs={body.fields ?? []} onChange={(fields) => change({ fields })} />}
      {body.mode === 'graphql' && (
        <>
          <CodeField label="QUERY" language="text" rows={9} value={body.query ?? ''} onChange={(query) => change({ query })} />
          <CodeField
            label="VARIABLES"
            language="json"
            rows={5}
            value={body.variables ?? ''}
            onChange={(variables) => change({ variables })}
          />
        </>
      )}
    </div>
  );
}
