// Labelled form fields. The label element wraps its control, so the text above a field is also
// the field's accessible name (what screen readers and the end-to-end test find it by).

import type { ComponentChildren } from 'preact';

interface FieldProps {
  label: string;
  children: ComponentChildren;
  narrow?: boolean;
}

/** Any control under its small label. */
export function Field({ label, children, narrow }: FieldProps) {
  return (
    <label class={narrow ? 'field narrow' : 'field'}>
      <span class="field-label">{label}</span>
      {children}
    </label>
  );
}

interface TextFieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  placeholder?: string;
  /** Monospaced, for addresses, names of variables and other code-like text. */
  mono?: boolean;
  /** Hidden while typed and never offered for completion: passwords, tokens, access keys. */
  secret?: boolean;
}

export function TextField({ label, value, onChange, placeholder, mono, secret }: TextFieldProps) {
  const input = {
    class: mono ? 'input mono' : 'input',
    placeholder,
    value,
    onInput: (e: { currentTarget: HTMLInputElement }) => onChange(e.currentTarget.value),
  };
  return <Field label={label}>{secret ? <input {...input} type="password" autocomplete="off" /> : <input {...input} />}</Field>;
}

/** The number typed into a field, or undefined while the field is empty or holds no number. */
function typedNumber(text: string): number | undefined {
  const value = Number(text);
  return text.trim() === '' || !Number.isFinite(value) ? undefined : value;
}

interface NumberFieldProps {
  label: string;
  value: number | '';
  onChange(value: number | undefined): void;
  min?: number;
  max?: number;
  narrow?: boolean;
}

export function NumberField({ label, value, onChange, min, max, narrow }: NumberFieldProps) {
  return (
    <Field label={label} narrow={narrow}>
      <input class="input" type="number" min={min} max={max} value={value} onInput={(e) => onChange(typedNumber(e.currentTarget.value))} />
    </Field>
  );
}

interface CheckFieldProps {
  label: string;
  checked: boolean;
  onChange(checked: boolean): void;
  disabled?: boolean;
}

/** A checkbox followed by its label. */
export function CheckField({ label, checked, onChange, disabled }: CheckFieldProps) {
  return (
    <label class="check-field">
      <input type="checkbox" disabled={disabled} checked={checked} onChange={(e) => onChange(e.currentTarget.checked)} />
      {label}
    </label>
  );
}
