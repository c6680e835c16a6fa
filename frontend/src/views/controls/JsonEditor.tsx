// A code editor holding a value as indented JSON. The text is the user's while it does not parse;
// a change reaches the value only when the text is complete JSON, and a new value from outside
// replaces the text only when it differs from what the text already says.

import { useEffect, useRef, useState } from 'preact/hooks';
import { CodeEditor } from '../code/CodeEditor';

interface Props {
  label: string;
  value: unknown;
  onChange(value: unknown): void;
  rows?: number;
}

const format = (value: unknown) => JSON.stringify(value ?? [], null, 2);

/** The value with object keys sorted: the core may answer with the keys of a typed value reordered. */
const canonical = (value: unknown) =>
  JSON.stringify(value ?? [], (_, v: unknown) =>
    v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : 1))) : v,
  );

export function JsonEditor({ label, value, onChange, rows = 8 }: Props) {
  const [text, setText] = useState(() => format(value));
  const [invalid, setInvalid] = useState(false);
  // What the text says, so that the same value coming back from the core leaves the text (and
  // the cursor in it) alone.
  const shown = useRef(canonical(value));

  useEffect(() => {
    const next = canonical(value);
    if (next !== shown.current) {
      shown.current = next;
      setText(format(value));
      setInvalid(false);
    }
  }, [value]);

  const edit = (next: string) => {
    setText(next);
    let parsed: unknown;
    try {
      parsed = JSON.parse(next);
    } catch {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    shown.current = canonical(parsed);
    onChange(parsed);
  };

  return (
    <div class="field">
      <span class="field-label">{label}</span>
      <CodeEditor label={label} language="json" rows={rows} value={text} onChange={edit} />
      {invalid && <span class="field-warning">JSON 형식을 완성하면 반영됩니다.</span>}
    </div>
  );
}
