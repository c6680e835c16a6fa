// Documentation export, the local mock server and the Postman export.

import { useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Dialog } from '../controls/Dialog';

export function ToolsDialog({ c, v }: ViewProps) {
  const mock = v.state!.mock;
  const [port, setPort] = useState(0);
  const [mockUrl, setMockUrl] = useState('');
  return (
    <Dialog title="문서와 로컬 Mock" onClose={() => c.closeDialog()} wide>
      <div class="cards">
        <ReportCard title="Swagger 웹 문서" action="HTML 문서 만들기" primary run={() => c.exportDocs()} />

        <section class="card">
          <h3>로컬 Mock 서버</h3>
          <div class="button-row">
            <input
              class="input narrow"
              type="number"
              min={0}
              max={65535}
              aria-label="포트"
              value={port}
              onInput={(e) => setPort(Math.trunc(Number(e.currentTarget.value) || 0))}
            />
            <button
              type="button"
              class="primary-button"
              onClick={async () => {
                const url = await c.startMock(port);
                if (url) setMockUrl(url);
              }}
            >
              시작
            </button>
            <button
              type="button"
              class="ghost-button"
              onClick={async () => {
                await c.stopMock();
                setMockUrl('');
              }}
            >
              중지
            </button>
          </div>
          {mockUrl && <p class="mono">{mockUrl}</p>}
          {mock && (
            <p class="muted small">
              경로 {mock.routes}개 · 요청 {mock.requests}건
            </p>
          )}
        </section>

        <ReportCard title="Postman으로 내보내기" action="내보내기" run={() => c.exportPostmanCollection()} />
      </div>
    </Dialog>
  );
}

interface ReportCardProps {
  title: string;
  action: string;
  primary?: boolean;
  /** Runs the action: its report, or undefined when it stopped short (cancelled, or failed with a notice). */
  run(): Promise<unknown>;
}

/** A card whose button runs an export and then shows the export's report. */
function ReportCard({ title, action, primary, run }: ReportCardProps) {
  const [report, setReport] = useState<unknown>(null);
  return (
    <section class="card">
      <h3>{title}</h3>
      <button
        type="button"
        class={primary ? 'primary-button' : 'ghost-button'}
        onClick={async () => {
          const next = await run();
          if (next !== undefined) setReport(next);
        }}
      >
        {action}
      </button>
      {report !== null && <pre class="body-view small">{JSON.stringify(report, null, 2)}</pre>}
    </section>
  );
}
