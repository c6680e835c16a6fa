// A list edited as JSON, with a button that appends a ready-made entry to it.

import { JsonEditor } from './JsonEditor';

interface Props<T extends object> {
  label: string;
  items: T[];
  onChange(items: T[]): void;
  addLabel: string;
  /** The entry the button appends; each press appends a copy of it. */
  template: T;
}

export function JsonList<T extends object>({ label, items, onChange, addLabel, template }: Props<T>) {
  return (
    <>
      <JsonEditor label={label} value={items} onChange={(value) => onChange(value as T[])} />
      <button type="button" class="ghost-button small" onClick={() => onChange([...items, { ...template }])}>
        {addLabel}
      </button>
    </>
  );
}
