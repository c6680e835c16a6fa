// The frame every dialog shares: a dimmed backdrop that closes it when clicked, the small
// "CORVANE" heading above the title, and the close button. Escape closes the topmost dialog as
// "닫기" does; focus moves into a dialog when it opens and back to where it was when it closes.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

interface Props {
  title: string;
  onClose(): void;
  children: ComponentChildren;
  wide?: boolean;
  small?: boolean;
}

const FOCUSABLE = 'input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]), [tabindex]';

// Open dialogs, newest last: Escape belongs to the one on top (a prompt over the variables dialog).
const openDialogs: Array<{ close(): void }> = [];

if (typeof window !== 'undefined') {
  window.addEventListener('keydown', (event) => {
    const top = openDialogs[openDialogs.length - 1];
    if (event.key !== 'Escape' || !top || event.defaultPrevented) return;
    event.preventDefault();
    top.close();
  });
}

export function Dialog({ title, onClose, children, wide, small }: Props) {
  const frame = useRef<HTMLElement>(null);
  const entry = useRef({ close: onClose });
  entry.current.close = onClose;

  // Taken while rendering, before anything inside the dialog can take the focus.
  const [before] = useState(() => document.activeElement as HTMLElement | null);

  useEffect(() => {
    const me = entry.current;
    openDialogs.push(me);
    const section = frame.current;
    // A dialog that focused a control of its own (the quit question's "취소") keeps that focus.
    if (section && !section.contains(document.activeElement)) {
      const body = section.querySelector<HTMLElement>('.dialog-body');
      (body?.querySelector<HTMLElement>(FOCUSABLE) ?? section).focus();
    }
    return () => {
      openDialogs.splice(openDialogs.indexOf(me), 1);
      if (before && before.isConnected) before.focus();
    };
  }, []);

  return (
    <div
      class="dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <section
        ref={frame}
        tabIndex={-1}
        class={'dialog' + (wide ? ' wide' : '') + (small ? ' small' : '')}
        role="dialog"
        aria-modal="true"
        aria-label={title}
      >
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
