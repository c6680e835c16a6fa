// How a response body is shown: JSON pretty-printed, markup and text as they came, and the
// size label with its exact byte count.

import type { CodeLanguage } from '../code/editor-setup';

export interface ShownBody {
  /** The text of the pretty view (the raw text when there is nothing to reformat). */
  pretty: string;
  language: CodeLanguage;
  /** Whether the pretty view differs from the raw text, so a raw view is worth offering. */
  reformatted: boolean;
}

const MARKUP = /^(text\/html|application\/xhtml\+xml|text\/xml|application\/xml|image\/svg\+xml)$|\+xml$/;

export function showBody(body: string, contentType: string): ShownBody {
  const mime = contentType.split(';')[0].trim().toLowerCase();
  const trimmed = body.trimStart();
  if (trimmed.startsWith('{') || trimmed.startsWith('[') || mime === 'application/json' || mime.endsWith('+json')) {
    try {
      const pretty = JSON.stringify(JSON.parse(body), null, 2);
      return { pretty, language: 'json', reformatted: pretty !== body };
    } catch {
      // Not JSON after all: shown as it came.
    }
  }
  const markup = MARKUP.test(mime) || (mime === '' && trimmed.startsWith('<'));
  return { pretty: body, language: markup ? 'markup' : 'text', reformatted: false };
}

/** The size label ("KB with one decimal") and its tooltip with the exact byte count. */
export function sizeLabel(bytes: number): { text: string; title: string } {
  return { text: `${(bytes / 1024).toFixed(1)} KB`, title: `${bytes.toLocaleString('en-US')} bytes` };
}
