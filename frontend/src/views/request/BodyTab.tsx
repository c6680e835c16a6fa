// The request body: none, JSON or text in a text area, form fields as pairs, or a GraphQL query
// with its variables.

import type { ViewProps } from '../props';
import { CodeField } from '../controls/Field';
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
        <textarea
          class="input mono"
          rows={12}
          spellcheck={false}
          aria-label="본문"
          value={body.text ?? ''}
          onInput={(e) => change({ text: e.currentTarget.value })}
        />
      )}
      {body.mode === 'urlencoded' && <PairTable pairs={body.fields ?? []} onChange={(fields) => change({ fields })} />}
      {body.mode === 'graphql' && (
        <>
          <CodeField label="QUERY" rows={9} value={body.query ?? ''} onChange={(query) => change({ query })} />
          <CodeField label="VARIABLES" rows={5} value={body.variables ?? ''} onChange={(variables) => change({ variables })} />
        </>
      )}
    </div>
  );
}
