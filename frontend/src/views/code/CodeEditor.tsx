// A code editor (CodeMirror) under a small label. The editor's code is fetched the first time
// an editor appears; until then an editable field holds the text, so typing never waits.
// `value` is the text from outside: a new value replaces the editor's text only when it differs.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { CodeLanguage, EditorHandle } from './editor-setup';

let editorModule: Promise<typeof import('./editor-setup')> | null = null;

/** The editor chunk, fetched once for the whole page. */
export function loadEditor() {
  editorModule ??= import('./editor-setup');
  return editorModule;
}

interface Props {
  label: string;
  value: string;
  language: CodeLanguage;
  onChange?(text: string): void;
  readOnly?: boolean;
  /** Visible lines before the editor scrolls (ignored by `fill`). */
  rows?: number;
  /** Takes the height of its container instead (the response body). */
  fill?: boolean;
  /** Receives the editor once it is there (the response viewer opens search through it). */
  onReady?(editor: EditorHandle): void;
}

export function CodeEditor({ label, value, language, onChange, readOnly, rows = 8, fill, onReady }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<EditorHandle | null>(null);
  const latest = useRef({ value, onChange, onReady });
  latest.current = { value, onChange, onReady };
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let alive = true;
    void loadEditor().then(({ createEditor }) => {
      if (!alive || !host.current) return;
      editor.current = createEditor(host.current, {
        doc: latest.current.value,
        language,
        label,
        readOnly,
        onChange: (text) => latest.current.onChange?.(text),
      });
      setReady(true);
      latest.current.onReady?.(editor.current);
    });
    return () => {
      alive = false;
      editor.current?.destroy();
      editor.current = null;
      setReady(false);
    };
  }, [language, label, readOnly]);

  useEffect(() => editor.current?.setText(value), [value, ready]);

  const style = fill ? undefined : { '--rows': String(rows) };
  return (
    <div class={'code-editor' + (fill ? ' fill' : '')} style={style}>
      {!ready &&
        (readOnly ? (
          <pre class="code-fallback" aria-label={label}>
            {value.length > 20000 ? value.slice(0, 20000) + '…' : value}
          </pre>
        ) : (
          <textarea
            class="input mono code-fallback"
            rows={rows}
            spellcheck={false}
            aria-label={label}
            value={value}
            onInput={(e) => onChange?.(e.currentTarget.value)}
          />
        ))}
      <div class="code-host" ref={host} />
    </div>
  );
}

/** A code editor with its label above it, like the other form fields. */
export function CodeField(props: Props) {
  return (
    <div class="field">
      <span class="field-label">{props.label}</span>
      <CodeEditor {...props} />
    </div>
  );
}
