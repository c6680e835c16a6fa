// A drop-down list of choices, each a value and the text shown for it.

export type Choice = readonly [value: string, text: string];

interface Props {
  value: string;
  choices: readonly Choice[];
  onChange(value: string): void;
  /** The accessible name, where no label element around the list gives one. */
  ariaLabel?: string;
}

export function Select({ value, choices, onChange, ariaLabel }: Props) {
  return (
    <select class="input" aria-label={ariaLabel} value={value} onChange={(e) => onChange(e.currentTarget.value)}>
      {choices.map(([choice, text]) => (
        <option value={choice} key={choice}>
          {text}
        </option>
      ))}
    </select>
  );
}

/** A first choice (the default environment, the globals, the top level) and then the named items. */
export function choicesOf(first: Choice, items: readonly { id: string; name: string }[]): Choice[] {
  return [first, ...items.map((item): Choice => [item.id, item.name])];
}
