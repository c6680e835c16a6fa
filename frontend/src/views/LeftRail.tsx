// The left rail: brand, workspace card, the request tree with search or the recent history,
// and the git and help buttons at the bottom.

import { useState } from 'preact/hooks';
import type { RailTab } from './App';
import type { ViewProps } from './props';
import { requestBadge, requestTree, type TreeFolder } from './request-tree';
import { isGrpc, statusBadge } from './result-status';
import type { RequestDoc } from '../core/types';

export function LeftRail({ c, v, tab, onTab }: ViewProps & { tab: RailTab; onTab(tab: RailTab): void }) {
  const state = v.state!;
  const workspace = state.workspace;
  const [search, setSearch] = useState('');
  const tree = requestTree(workspace, search);
  const git = state.git;

  const requestRow = (request: RequestDoc) => (
    <button
      type="button"
      key={request.id}
      class={'tree-request' + (request.id === v.selectedId ? ' selected' : '')}
      onClick={() => c.selectRequest(request.id)}
    >
      <span class={'badge method-' + requestBadge(request).toLowerCase()}>{requestBadge(request)}</span>
      <span class="tree-name">{request.name}</span>
    </button>
  );
  const folderNode = (node: TreeFolder) => (
    <details class="tree-folder" open key={node.folder.id}>
      <summary>
        <span class="tree-name">{node.folder.name}</span>
        <button
          type="button"
          class="icon-button"
          title="이 폴더에 요청 추가"
          aria-label="이 폴더에 요청 추가"
          onClick={(e) => {
            e.preventDefault();
            void c.newRequest(node.folder.id);
          }}
        >
          +
        </button>
      </summary>
      {node.folders.map(folderNode)}
      {node.requests.map(requestRow)}
    </details>
  );

  return (
    <aside class="rail">
      <div class="brand">
        <div class="brand-mark">C</div>
        <div>
          <div class="brand-name">Corvane</div>
          <div class="eyebrow">LOCAL WORKBENCH</div>
        </div>
      </div>

      <div class="rail-section-head">
        <span class="eyebrow">WORKSPACE</span>
        <button type="button" class="link-button" onClick={() => c.openWorkspace()}>
          작업공간 열기
        </button>
      </div>
      <button type="button" class="workspace-card" onClick={() => c.openDialog('workspace')}>
        <span class="avatar">{Array.from(workspace.name || '?')[0]}</span>
        <span>
          <span class="workspace-name">{workspace.name}</span>
          <span class="muted small">{state.directory ? '로컬 폴더 연결됨' : '저장 전 작업공간'}</span>
        </span>
      </button>

      <div class="rail-tabs">
        <button type="button" class={tab === 'collection' ? 'active' : ''} onClick={() => onTab('collection')}>
          컬렉션 <span class="tab-count">{workspace.requests?.length ?? 0}</span>
        </button>
        <button type="button" class={tab === 'history' ? 'active' : ''} onClick={() => onTab('history')}>
          기록
        </button>
      </div>

      {tab === 'collection' ? (
        <div class="rail-body">
          <input
            class="input search"
            type="search"
            placeholder="요청 검색…"
            value={search}
            onInput={(e) => setSearch(e.currentTarget.value)}
          />
          <div class="rail-section-head">
            <span class="eyebrow">요청 모음</span>
            <span class="button-row tight">
              <button type="button" class="link-button" onClick={() => c.addFolder()}>
                폴더 추가
              </button>
              <button type="button" class="link-button" onClick={() => c.newRequest()}>
                요청 추가
              </button>
            </span>
          </div>
          <div class="tree">
            {tree.folders.map(folderNode)}
            {tree.requests.map(requestRow)}
            {tree.folders.length === 0 && tree.requests.length === 0 && (
              <p class="muted small empty">요청을 추가하거나 명세를 가져와 보세요.</p>
            )}
          </div>
          <button type="button" class="ghost-button wide" onClick={() => c.newRequest()}>
            새 요청
          </button>
        </div>
      ) : (
        <div class="rail-body">
          <div class="eyebrow">이 PC의 최근 실행</div>
          <div class="history">
            {(state.history ?? []).map((entry) => {
              const request = workspace.requests?.find((r) => r.id === entry.requestId);
              const badge = statusBadge(entry.status, entry.error, request ? isGrpc(request) : false);
              return (
                <button type="button" key={entry.id} class="history-row" onClick={() => c.showHistoryEntry(entry.id)}>
                  <span class={'badge ' + badge.tone}>{badge.text}</span>
                  <span class="tree-name">{request?.name ?? '이전 요청'}</span>
                  <span class="muted small">
                    {formatTime(entry.startedAt)} · {Math.round(entry.duration ?? 0)} ms
                  </span>
                </button>
              );
            })}
          </div>
        </div>
      )}

      <div class="rail-foot">
        <button type="button" class="git-button" onClick={() => c.openDialog('git')}>
          <strong>{git?.branch || 'Git 공유 연결'}</strong>
          <span class="muted small">
            {v.autoShare ? '30초마다 자동 공유' : git?.repository ? '자료 저장소 연결됨' : '설치용 Git과 별도 관리'}
          </span>
        </button>
        <button type="button" class="link-button" onClick={() => c.openDialog('help')}>
          도움말·AI 연결 <span class="muted small">{state.version || __CORVANE_VERSION__}</span>
        </button>
      </div>
    </aside>
  );
}

export function formatTime(startedAt: string): string {
  const date = new Date(startedAt);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleTimeString();
}
