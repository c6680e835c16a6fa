// The frame every dialog shares: a dimmed backdrop that closes it when clicked, the small
// "CORVANE" heading above the title, and the close button.

import type { ComponentChildren } from 'preact';

interface Props {
  title: string;
  onClose(): void;
  children: ComponentChildren;
  wide?: boolean;
}

export function Dialog({ title, onClose, children, wide }: Props) {
  return (
    <div
      class="dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <section class={'dialog' + (wide ? ' wide' : '')} role="dialog" aria-modal="true" aria-label={title}>
        <header class="dialog-header">
          <div>
            <div class="eyebrow">CORVANE</div>
            <h2>{title}</h2>
          </div>
          <button type="button" class="ghost-button" onClick={onClose}>
            닫기
          </button>
        </header>
        <div class="dialog-body">{children}</div>
      </section>
    </div>
  );
}
