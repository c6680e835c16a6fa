// Running the whole collection as one job with iterations, and following its progress.

import { useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Dialog } from '../controls/Dialog';
import { CheckField, Field, NumberField } from '../controls/Field';
import { choicesOf, Select } from '../controls/Select';
import { isGrpc, statusBadge } from '../result-status';

export function RunnerDialog({ c, v }: ViewProps) {
  const environments = v.state!.workspace.environments ?? [];
  const [environmentId, setEnvironmentId] = useState(v.environmentId);
  const [iterations, setIterations] = useState(1);
  const [stopOnFailure, setStopOnFailure] = useState(true);
  const job = v.job;
  const running = Boolean(v.jobId);
  const percent = job && job.total > 0 ? Math.min(100, Math.round((job.completed / job.total) * 100)) : 0;
  return (
    <Dialog title="컬렉션 실행" onClose={() => c.closeDialog()} wide>
      <div class="grid-3">
        <Field label="환경">
          <Select value={environmentId} choices={choicesOf(['', '기본 환경'], environments)} onChange={setEnvironmentId} />
        </Field>
        <NumberField label="반복 횟수" min={1} max={100000} value={iterations} onChange={(n) => setIterations(Math.trunc(n || 1))} />
        <CheckField label="검사 실패 시 중지" checked={stopOnFailure} onChange={setStopOnFailure} />
      </div>
      <div class="button-row">
        <button
          type="button"
          class="primary-button"
          disabled={running}
          onClick={() => c.runCollection(environmentId, iterations, stopOnFailure)}
        >
          컬렉션 실행
        </button>
        <button type="button" class="danger-button" disabled={!running} onClick={() => c.cancelJob()}>
          중지
        </button>
      </div>
      {job && (
        <div class="stack">
          <div class="muted">
            {job.status} · {job.completed} / {job.total}
          </div>
          <div class="progress">
            <div class="progress-bar" style={{ width: percent + '%' }} />
          </div>
          <ul class="run-results">
            {(job.results ?? []).map((r) => {
              const tests = r.tests ?? [];
              const badge = statusBadge(r.status, r.error, isGrpc(r));
              return (
                <li key={r.id}>
                  <span class={'badge ' + badge.tone}>{badge.text}</span>
                  <span class="badge">{r.method}</span>
                  <span class="mono ellipsis">{r.url}</span>
                  <span class="muted small">{Math.round(r.duration ?? 0)} ms</span>
                  <span class="muted small">
                    {tests.filter((t) => t.passed).length}/{tests.length} 검사
                  </span>
                </li>
              );
            })}
          </ul>
          {job.error && <p class="error-text">{job.error}</p>}
        </div>
      )}
    </Dialog>
  );
}
