// A table of key-value pairs (query parameters, headers, variables, form fields, globals):
// a use checkbox, the name and value fields and a delete button per row, and a row adder.

import type { Pair } from '../../core/types';

interface Props {
  pairs: Pair[];
  onChange(pairs: Pair[]): void;
  disabled?: boolean;
}

export function PairTable({ pairs, onChange, disabled }: Props) {
  const update = (index: number, patch: Partial<Pair>) => onChange(pairs.map((pair, i) => (i === index ? { ...pair, ...patch } : pair)));
  return (
    <div class="pair-table">
      <div class="pair-row pair-head">
        <span />
        <span>이름</span>
        <span>값</span>
        <span />
      </div>
      {pairs.map((pair, index) => (
        <div class="pair-row" key={index}>
          <label class="pair-use" title="사용">
            <input
              type="checkbox"
              aria-label="사용"
              checked={pair.enabled !== false}
              disabled={disabled}
              onChange={(e) => update(index, { enabled: e.currentTarget.checked })}
            />
          </label>
          <input
            class="input mono"
            placeholder="Key"
            value={pair.key}
            disabled={disabled}
            onInput={(e) => update(index, { key: e.currentTarget.value })}
          />
          <input
            class="input mono"
            placeholder="Value 또는 {{변수}}"
            value={pair.value ?? ''}
            disabled={disabled}
            onInput={(e) => update(index, { value: e.currentTarget.value })}
          />
          <button
            type="button"
            class="icon-button"
            title="행 삭제"
            aria-label="행 삭제"
            disabled={disabled}
            onClick={() => onChange(pairs.filter((_, i) => i !== index))}
          >
            ×
          </button>
        </div>
      ))}
      <button
        type="button"
        class="ghost-button small"
        disabled={disabled}
        onClick={() => onChange([...pairs, { key: '', value: '', enabled: true }])}
      >
        행 추가
      </button>
    </div>
  );
}
