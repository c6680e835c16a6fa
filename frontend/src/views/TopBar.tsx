// The bar above the panels: where the user is, undo and redo, and the workspace-wide actions.

import type { RailTab } from './App';
import type { ViewProps } from './props';

export function TopBar({ c, v, railTab }: ViewProps & { railTab: RailTab }) {
  const state = v.state!;
  return (
    <header class="top-bar">
      <nav class="crumbs">
        <span>작업공간</span>
        <span class="crumb-sep">›</span>
        <strong>{railTab === 'collection' ? '컬렉션' : '실행 기록'}</strong>
        <span class="chip">로컬 우선</span>
      </nav>
      <div class="button-row">
        <button type="button" class="ghost-button" disabled={!state.canUndo} onClick={() => c.undo()}>
          실행 취소
        </button>
        <button type="button" class="ghost-button" disabled={!state.canRedo} onClick={() => c.redo()}>
          다시 실행
        </button>
        <button type="button" class="ghost-button" onClick={() => c.openDialog('import')}>
          가져오기
        </button>
        <button type="button" class="ghost-button" onClick={() => c.openDialog('tools')}>
          문서·Mock
        </button>
        <button type="button" class="ghost-button" onClick={() => c.openDialog('runner')}>
          Runner
        </button>
        <button type="button" class={state.dirty ? 'primary-button' : 'ghost-button'} disabled={v.busy} onClick={() => c.save()}>
          {state.dirty ? '저장' : '저장됨'}
        </button>
      </div>
    </header>
  );
}
