// Documentation export, the local mock server and the Postman export.

import { useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Dialog } from '../controls/Dialog';

export function ToolsDialog({ c, v }: ViewProps) {
  const mock = v.state!.mock;
  const [docsReport, setDocsReport] = useState<unknown>(null);
  const [exportReport, setExportReport] = useState<unknown>(null);
  const [port, setPort] = useState(0);
  const [mockUrl, setMockUrl] = useState('');
  return (
    <Dialog title="문서와 로컬 Mock" onClose={() => c.closeDialog()} wide>
      <div class="cards">
        <section class="card">
          <h3>Swagger 웹 문서</h3>
          <button
            type="button"
            class="primary-button"
            onClick={async () => {
              const report = await c.exportDocs();
              if (report !== undefined) setDocsReport(report);
            }}
          >
            HTML 문서 만들기
          </button>
          {docsReport !== null && <pre class="body-view small">{JSON.stringify(docsReport, null, 2)}</pre>}
        </section>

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

        <section class="card">
          <h3>Postman으로 내보내기</h3>
          <button
            type="button"
            class="ghost-button"
            onClick={async () => {
              const report = await c.exportPostmanCollection();
              if (report !== undefined) setExportReport(report);
            }}
          >
            내보내기
          </button>
          {exportReport !== null && <pre class="body-view small">{JSON.stringify(exportReport, null, 2)}</pre>}
        </section>
      </div>
    </Dialog>
  );
}
