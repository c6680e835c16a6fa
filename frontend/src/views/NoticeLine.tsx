// The one notice line: the latest message, a close button and, for a refused or outdated edit,
// the offer to re-read the core's version. Success notices clear themselves (the controller's
// timer); errors stay until closed.

import type { ViewProps } from './props';

export function NoticeLine({ c, v }: ViewProps) {
  if (!v.notice) return null;
  return (
    <div class={'notice ' + v.noticeKind} role={v.noticeKind === 'error' ? 'alert' : 'status'}>
      <span class="notice-text">{v.notice}</span>
      {c.noticeOffersReload() && (
        <button type="button" class="ghost-button small" onClick={() => c.reloadDiscardingEdits()}>
          새로 읽기
        </button>
      )}
      <button type="button" class="icon-button" aria-label="닫기" onClick={() => c.closeNotice()}>
        ×
      </button>
    </div>
  );
}
