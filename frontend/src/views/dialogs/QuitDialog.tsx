// The desktop shell's question before closing with unsaved work. Every way out answers it;
// Escape and a click outside mean cancel (the dialog frame closes it on Escape).

import { useEffect, useRef } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Dialog } from '../controls/Dialog';

export function QuitDialog({ c }: ViewProps) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <Dialog title="작업을 저장하고 종료할까요?" onClose={() => c.answerQuit('cancel')}>
      <p>저장하지 않은 변경사항이 있어요. 취소하면 작업을 계속할 수 있어요.</p>
      <div class="button-row end">
        <button type="button" class="ghost-button" ref={cancel} onClick={() => c.answerQuit('cancel')}>
          취소
        </button>
        <button type="button" class="danger-button" onClick={() => c.answerQuit('discard')}>
          저장하지 않고 종료
        </button>
        <button type="button" class="primary-button" onClick={() => c.answerQuit('save')}>
          저장하고 종료
        </button>
      </div>
    </Dialog>
  );
}
