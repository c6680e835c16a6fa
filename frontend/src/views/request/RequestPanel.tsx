// The open request: name, environment, address bar with the send button, protocol and folder,
// duplicating it, and the tabs that edit the rest. Every change goes into the editing copy (sent
// 350 ms later).

import { useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { PairTable } from '../controls/PairTable';
import { type Choice, choicesOf, Select } from '../controls/Select';
import { Tabs } from '../controls/Tabs';
import { AuthTab } from './AuthTab';
import { BodyTab } from './BodyTab';
import { DescriptionTab } from './DescriptionTab';
import { ScriptsTab } from './ScriptsTab';
import { SettingsTab } from './SettingsTab';
import { TestsTab } from './TestsTab';

export const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'];
const PROTOCOLS: Choice[] = [
  ['http', 'HTTP / REST'],
  ['graphql', 'GRAPHQL'],
  ['websocket', 'WEBSOCKET'],
  ['sse', 'SSE'],
  ['grpc', 'GRPC'],
];

type TabId = 'params' | 'headers' | 'body' | 'auth' | 'tests' | 'scripts' | 'docs' | 'settings';

export function RequestPanel({ c, v }: ViewProps) {
  const [tab, setTab] = useState<TabId>('params');
  const request = v.draft!;
  const workspace = v.state!.workspace;
  const protocol = request.protocol === 'ws' ? 'websocket' : request.protocol || 'http';
  const running = Boolean(v.jobId);

  const chooseProtocol = (next: string) =>
    c.changeRequest(
      next === 'graphql' ? { protocol: next, method: 'POST', body: { ...request.body, mode: 'graphql' } } : { protocol: next },
    );

  return (
    <section class="panel request-panel">
      <div class="panel-head">
        <span class="eyebrow">REQUEST</span>
        <input
          class="input name-input"
          aria-label="요청 이름"
          value={request.name}
          onInput={(e) => c.changeRequest({ name: e.currentTarget.value })}
        />
        <Select
          ariaLabel="환경"
          value={v.environmentId}
          choices={choicesOf(['', '기본 환경'], workspace.environments ?? [])}
          onChange={(id) => c.setEnvironment(id)}
        />
        <button type="button" class="link-button" onClick={() => c.openDialog('variables')}>
          환경변수 관리
        </button>
      </div>

      <div class="address-bar">
        <select
          class="input method"
          aria-label="메서드"
          value={request.method}
          onChange={(e) => c.changeRequest({ method: e.currentTarget.value })}
        >
          {METHODS.map((m) => (
            <option key={m}>{m}</option>
          ))}
        </select>
        <input
          class="input mono url"
          aria-label="요청 주소"
          placeholder="https://api.example.com/v1/items"
          value={request.url}
          onInput={(e) => c.changeRequest({ url: e.currentTarget.value })}
        />
        {running ? (
          <button type="button" class="danger-button" onClick={() => c.cancelJob()}>
            중지
          </button>
        ) : (
          <button type="button" class="primary-button" disabled={v.busy} onClick={() => c.send()}>
            보내기
          </button>
        )}
      </div>

      <div class="request-line">
        <label class="inline-field">
          <span>프로토콜</span>
          <Select value={protocol} choices={PROTOCOLS} onChange={chooseProtocol} />
        </label>
        <label class="inline-field">
          <span>폴더</span>
          <Select
            value={request.folderId ?? ''}
            choices={choicesOf(['', '기본'], workspace.folders ?? [])}
            onChange={(folderId) => c.changeRequest({ folderId: folderId || null })}
          />
        </label>
        <span class="muted small hint-right">Ctrl / ⌘ + Enter</span>
        <button type="button" class="link-button" onClick={() => c.duplicateRequest()}>
          요청 복제
        </button>
        {(protocol === 'http' || protocol === 'graphql') && (
          <button type="button" class="link-button" onClick={() => c.copyCurl()}>
            cURL 복사
          </button>
        )}
      </div>

      <Tabs<TabId>
        active={tab}
        onSelect={setTab}
        tabs={[
          { id: 'params', label: 'Params', count: request.query?.length ?? 0 },
          { id: 'headers', label: 'Headers', count: request.headers?.length ?? 0 },
          { id: 'body', label: 'Body' },
          { id: 'auth', label: 'Auth' },
          { id: 'tests', label: 'Tests', count: request.tests?.length ?? 0 },
          { id: 'scripts', label: 'Scripts' },
          { id: 'docs', label: '설명·예시' },
          { id: 'settings', label: '설정' },
        ]}
      />
      {/* Keyed by the request, so text kept inside the editors (JSON being typed, the proto
          list) starts afresh when another request opens. */}
      <div class="tab-body" key={request.id}>
        {tab === 'params' && (
          <>
            <div class="section-title">
              <strong>Query parameters</strong>
              <span class="muted small">URL에 추가할 매개변수</span>
            </div>
            <PairTable pairs={request.query ?? []} onChange={(query) => c.changeRequest({ query })} />
          </>
        )}
        {tab === 'headers' && (
          <>
            <div class="section-title">
              <strong>Request headers</strong>
              <span class="muted small">
                인증값은 {'{{TOKEN}}'}처럼 개인 변수로 참조하고, 실제 값은 환경변수 패널의 개인 비밀값에 보관하세요.
              </span>
            </div>
            <PairTable pairs={request.headers ?? []} onChange={(headers) => c.changeRequest({ headers })} />
          </>
        )}
        {tab === 'body' && <BodyTab c={c} v={v} />}
        {tab === 'auth' && <AuthTab c={c} v={v} />}
        {tab === 'tests' && <TestsTab c={c} v={v} />}
        {tab === 'scripts' && <ScriptsTab c={c} v={v} />}
        {tab === 'docs' && <DescriptionTab c={c} v={v} />}
        {tab === 'settings' && <SettingsTab c={c} v={v} />}
      </div>
    </section>
  );
}
