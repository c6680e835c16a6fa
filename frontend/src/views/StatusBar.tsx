// The bottom line: engine connection, the workspace folder and the request count.

import type { ViewProps } from './props';

export function StatusBar({ v }: ViewProps) {
  const state = v.state!;
  return (
    <footer class="status-bar">
      <span class="status-dot">로컬 엔진 연결됨</span>
      <span class="status-folder">{state.directory || '저장 전 · 자동 복구 사용 중'}</span>
      <span>{state.workspace.requests?.length ?? 0} requests</span>
    </footer>
  );
}
