// A response body: the run's error, the note that credentials were hidden, an image when the
// content is one, otherwise the text, pretty-printed when it is JSON.

import type { ResultDoc } from '../../core/types';

// Only plain image types become a data address; the content type comes from the peer.
const IMAGE_TYPE = /^image\/[a-z0-9.+-]+$/i;

function prettyBody(body: string): string {
  const trimmed = body.trimStart();
  if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) return body;
  try {
    return JSON.stringify(JSON.parse(body), null, 2);
  } catch {
    return body;
  }
}

export function BodyView({ response }: { response: ResultDoc }) {
  const mime = (response.contentType ?? '').split(';')[0].trim();
  const image = IMAGE_TYPE.test(mime) && response.bodyBase64 ? `data:${mime};base64,${response.bodyBase64}` : '';
  return (
    <div class="stack">
      {response.error && <p class="error-text">{response.error}</p>}
      {response.redacted && <p class="note">인증값을 가린 응답입니다.</p>}
      {image ? (
        <img class="response-image" src={image} alt="응답 이미지" />
      ) : (
        response.body && <pre class="body-view">{prettyBody(response.body)}</pre>
      )}
    </div>
  );
}
