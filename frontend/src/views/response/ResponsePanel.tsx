// The response of the last run or of a chosen history entry: status line, size, copying, and
// the body, headers, check results, stream events and script console of the job.

import { useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Tabs } from '../controls/Tabs';
import { BodyView } from './BodyView';
import { sizeLabel } from './body-format';
import { formatTime } from '../LeftRail';
import { isGrpc, statusBadge } from '../result-status';
import type { ResultDoc } from '../../core/types';

type TabId = 'body' | 'headers' | 'checks' | 'stream' | 'console';

function statusLabel(running: boolean, response: ResultDoc | null): string {
  if (running) return '실행 중…';
  if (!response) return '응답';
  if (response.error) return 'ERROR';
  const text = response.statusText ?? '';
  return text.startsWith(String(response.status)) ? text : `${response.status} ${text}`.trim();
}

export function ResponsePanel({ c, v }: ViewProps) {
  const [tab, setTab] = useState<TabId>('body');
  const [message, setMessage] = useState('');
  const running = Boolean(v.jobId);
  const response = v.response;
  const checks = response?.tests ?? [];
  const events = (v.job?.events?.length ? v.job.events : response?.events) ?? [];
  const logs = v.job?.logs ?? [];
  const tone = response ? statusBadge(response.status, response.error, isGrpc(response)).tone : '';
  const size = sizeLabel(response?.bytes ?? 0);
  const fromHistory = v.responseFromHistory;
  const historyRequest = fromHistory && v.state?.workspace.requests?.find((r) => r.id === fromHistory.requestId);

  return (
    <section class="panel response-panel">
      <div class="panel-head">
        <span class="eyebrow">RESPONSE</span>
        <strong class={'status ' + (running ? '' : tone)}>{statusLabel(running, response)}</strong>
        {response && !running && (
          <>
            <span class="muted small">{Math.round(response.duration ?? 0)} ms</span>
            <span class="muted small" title={size.title}>
              {size.text}
            </span>
            <button type="button" class="link-button push-right" onClick={() => c.copyResponse()}>
              응답 복사
            </button>
          </>
        )}
      </div>
      {fromHistory && (
        <div class={'history-mark' + (fromHistory.requestId === v.selectedId ? '' : ' other')} role="note">
          <span class="chip">실행 기록</span>
          <strong>{historyRequest?.name ?? '이전 요청'}</strong>
          <span class="muted small">{formatTime(fromHistory.startedAt)}</span>
          {fromHistory.requestId !== v.selectedId && <span class="small">열린 요청과 다른 요청의 응답이에요.</span>}
        </div>
      )}
      <Tabs<TabId>
        active={tab}
        onSelect={setTab}
        tabs={[
          { id: 'body', label: 'Body' },
          { id: 'headers', label: 'Headers' },
          { id: 'checks', label: '검사', count: checks.length },
          { id: 'stream', label: 'Stream' },
          { id: 'console', label: 'Console' },
        ]}
      />
      <div class={'tab-body' + (tab === 'body' && response ? ' body-tab' : '')}>
        {tab === 'body' &&
          (response ? (
            <BodyView response={response} />
          ) : (
            <div class="empty-response">
              <strong>{running ? '요청을 실행하고 있어요' : '요청을 보내면 여기에 응답이 표시돼요'}</strong>
              <p class="muted">주소와 매개변수를 입력하고 보내기를 눌러 보세요.</p>
              <p class="muted small">HTTP · GraphQL · WebSocket · SSE · gRPC</p>
            </div>
          ))}
        {tab === 'headers' && (
          <table class="kv-table">
            <tbody>
              {(response?.headers ?? []).map((h, i) => (
                <tr key={i}>
                  <th>{h.key}</th>
                  <td class="mono">{h.value}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {tab === 'checks' &&
          (checks.length === 0 ? (
            <p class="muted empty">Tests 탭에서 검사를 추가하세요.</p>
          ) : (
            <ul class="check-list">
              {checks.map((check, i) => (
                <li key={i} class={check.passed ? 'pass' : 'fail'}>
                  <span class="badge">{check.passed ? 'PASS' : 'FAIL'}</span>
                  <span>{check.name}</span>
                  {!check.passed && (
                    <span class="check-values mono small">
                      {check.expected !== undefined && <span>expected: {JSON.stringify(check.expected)}</span>}
                      <span>actual: {JSON.stringify(check.actual)}</span>
                    </span>
                  )}
                </li>
              ))}
            </ul>
          ))}
        {tab === 'stream' && (
          <div class="stack">
            <form
              class="socket-form"
              onSubmit={(e) => {
                e.preventDefault();
                void c.sendSocketMessage(message).then((sent) => sent && setMessage(''));
              }}
            >
              <input
                class="input mono"
                placeholder="WebSocket 메시지"
                aria-label="WebSocket 메시지"
                value={message}
                disabled={!running}
                onInput={(e) => setMessage(e.currentTarget.value)}
              />
              <button type="submit" class="ghost-button" disabled={!running}>
                전송
              </button>
            </form>
            <ul class="event-list">
              {events.map((event, i) => (
                <li key={i}>
                  <span class="badge">{event.direction || event.type || event.kind}</span>
                  <span class="mono">{event.data}</span>
                </li>
              ))}
            </ul>
          </div>
        )}
        {tab === 'console' &&
          (logs.length === 0 ? (
            <p class="muted empty">스크립트 출력이 여기에 표시됩니다.</p>
          ) : (
            <pre class="console">{logs.map((log) => `[${log.level}] ${log.message}`).join('\n')}</pre>
          ))}
      </div>
    </section>
  );
}
