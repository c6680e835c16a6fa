// The request and response panels with a draggable divider between them: side by side on wide
// windows, one above the other on narrow ones (the stylesheet decides). The request panel's
// share is remembered in local storage; arrow keys move the divider too.

import type { ComponentChildren } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { clampSplit, DEFAULT_SPLIT, readSplit, splitAt, writeSplit } from './split';

const KEY_STEP = 0.02;

function stacked(element: HTMLElement): boolean {
  return getComputedStyle(element).flexDirection === 'column';
}

export function SplitPanels({ first, second }: { first: ComponentChildren; second: ComponentChildren }) {
  const [share, setShare] = useState(() => readSplit(localStorage));
  const area = useRef<HTMLDivElement>(null);

  const keep = (next: number) => setShare(writeSplit(localStorage, next));

  const drag = (event: PointerEvent) => {
    const element = area.current;
    if (!element) return;
    event.preventDefault();
    const handle = event.currentTarget as HTMLElement;
    handle.setPointerCapture(event.pointerId);
    const vertical = stacked(element);
    const move = (e: PointerEvent) => {
      const box = element.getBoundingClientRect();
      setShare(vertical ? splitAt(e.clientY, box.top, box.height) : splitAt(e.clientX, box.left, box.width));
    };
    const end = (e: PointerEvent) => {
      move(e);
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', end);
      setShare((current) => writeSplit(localStorage, current));
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', end);
  };

  const onKey = (event: KeyboardEvent) => {
    const step = { ArrowLeft: -KEY_STEP, ArrowUp: -KEY_STEP, ArrowRight: KEY_STEP, ArrowDown: KEY_STEP }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    keep(clampSplit(share + step));
  };

  return (
    <div class="panels" ref={area} style={{ '--split': `${(share * 100).toFixed(1)}%` }}>
      {first}
      <div
        class="divider"
        role="separator"
        aria-label="패널 크기 조절"
        aria-valuenow={Math.round(share * 100)}
        aria-valuemin={30}
        aria-valuemax={70}
        tabIndex={0}
        onPointerDown={drag}
        onKeyDown={onKey}
        onDblClick={() => keep(DEFAULT_SPLIT)}
      />
      {second}
    </div>
  );
}
