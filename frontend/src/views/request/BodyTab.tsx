// The request body: none, JSON or text in a text area, form fields as pairs, or a GraphQL query
// with its variables.

import type { ViewProps } from '../props';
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
          <label class="field">
            <span class="field-label">QUERY</span>
            <textarea
              class="input mono"
              rows={9}
              spellcheck={false}
              value={body.query ?? ''}
              onInput={(e) => change({ query: e.currentTarget.value })}
            />
          </label>
          <label class="field">
            <span class="field-label">VARIABLES</span>
            <textarea
              class="input mono"
              rows={5}
              spellcheck={false}
              value={body.variables ?? ''}
              onInput={(e) => change({ variables: e.currentTarget.value })}
            />
          </label>
        </>
      )}
    </div>
  );
}
