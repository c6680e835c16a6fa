// A response body: the run's error, the note that credentials were hidden, an image when the
// content is one, otherwise the text in a read-only code view: JSON pretty-printed, highlighted
// and foldable, with a raw view beside it, line numbers and search. The code view draws only
// the lines on screen, so a body of many megabytes stays responsive.

import { useMemo, useRef, useState } from 'preact/hooks';
import type { ResultDoc } from '../../core/types';
import { CodeEditor } from '../code/CodeEditor';
import type { EditorHandle } from '../code/editor-setup';
import { showBody } from './body-format';

// Only plain image types become a data address; the content type comes from the peer.
const IMAGE_TYPE = /^image\/[a-z0-9.+-]+$/i;

export function BodyView({ response }: { response: ResultDoc }) {
  const [raw, setRaw] = useState(false);
  const editor = useRef<EditorHandle | null>(null);
  const contentType = response.contentType ?? '';
  const body = response.body ?? '';
  const shown = useMemo(() => showBody(body, contentType), [body, contentType]);
  const mime = contentType.split(';')[0].trim();
  const image = IMAGE_TYPE.test(mime) && response.bodyBase64 ? `data:${mime};base64,${response.bodyBase64}` : '';
  const rawView = raw && shown.reformatted;

  return (
    <div class="body-pane">
      {response.error && <p class="error-text">{response.error}</p>}
      {response.redacted && <p class="note">인증값을 가린 응답입니다.</p>}
      {image ? (
        <img class="response-image" src={image} alt="응답 이미지" />
      ) : (
        body && (
          <>
            <div class="body-tools">
              <div class="segmented" role="radiogroup" aria-label="응답 보기">
                <button type="button" role="radio" aria-checked={!rawView} class={rawView ? '' : 'active'} onClick={() => setRaw(false)}>
                  Pretty
                </button>
                <button
                  type="button"
                  role="radio"
                  aria-checked={rawView}
                  class={rawView ? 'active' : ''}
                  disabled={!shown.reformatted}
                  onClick={() => setRaw(true)}
                >
                  Raw
                </button>
              </div>
              <button type="button" class="ghost-button small" onClick={() => editor.current?.openSearch()}>
                검색
              </button>
            </div>
            <CodeEditor
              key={rawView ? 'raw' : 'pretty'}
              label="응답 본문"
              language={rawView ? 'text' : shown.language}
              value={rawView ? body : shown.pretty}
              readOnly
              fill
              onReady={(handle) => (editor.current = handle)}
            />
          </>
        )
      )}
    </div>
  );
}
