// Time limit and redirects, stream limits and gRPC details, the run order, request variables
// and deleting the request.

import { useEffect, useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { PairTable } from '../controls/PairTable';

const STREAMING = ['websocket', 'ws', 'sse', 'grpc'];

/** A whole number typed into a field, or undefined while the field is empty or not a number. */
function wholeNumber(text: string): number | undefined {
  const value = Number(text);
  return text.trim() === '' || !Number.isFinite(value) ? undefined : Math.trunc(value);
}

export function SettingsTab({ c, v }: ViewProps) {
  const request = v.draft!;
  const settings = request.settings ?? {};
  const protocol = (request.protocol ?? '').toLowerCase();
  const stream = request.stream ?? {};
  const grpc = request.grpc ?? {};
  return (
    <div class="stack">
      <div class="grid-2">
        <label class="field">
          <span class="field-label">요청 제한 시간 (ms)</span>
          <input
            class="input"
            type="number"
            min={1}
            max={300000}
            value={settings.timeout ?? ''}
            onInput={(e) => c.changeRequest({ settings: { ...settings, timeout: wholeNumber(e.currentTarget.value) } })}
          />
        </label>
        <label class="check-field">
          <input
            type="checkbox"
            checked={settings.followRedirects !== false}
            onChange={(e) => c.changeRequest({ settings: { ...settings, followRedirects: e.currentTarget.checked } })}
          />
          리다이렉트 따르기
        </label>
      </div>

      {STREAMING.includes(protocol) && (
        <div class="grid-2">
          <label class="field">
            <span class="field-label">스트림 최대 메시지</span>
            <input
              class="input"
              type="number"
              min={1}
              max={1000}
              value={stream.maxMessages || 100}
              onInput={(e) => c.changeRequest({ stream: { ...stream, maxMessages: wholeNumber(e.currentTarget.value) } })}
            />
          </label>
          <label class="field">
            <span class="field-label">스트림 유지 시간 (ms)</span>
            <input
              class="input"
              type="number"
              min={0}
              max={300000}
              value={stream.durationMs || 30000}
              onInput={(e) => c.changeRequest({ stream: { ...stream, durationMs: wholeNumber(e.currentTarget.value) } })}
            />
          </label>
        </div>
      )}

      {protocol === 'grpc' && (
        <div class="stack">
          <label class="field">
            <span class="field-label">gRPC 메서드</span>
            <input
              class="input mono"
              placeholder="package.Service/Method"
              value={grpc.method ?? ''}
              onInput={(e) => c.changeRequest({ grpc: { ...grpc, method: e.currentTarget.value } })}
            />
          </label>
          <ProtoFilesField files={grpc.protoFiles ?? []} onChange={(protoFiles) => c.changeRequest({ grpc: { ...grpc, protoFiles } })} />
          <div class="button-row">
            <button type="button" class="ghost-button small" onClick={() => c.importProto()}>
              Proto 파일 추가
            </button>
            <span class="hint">Unary·서버 스트리밍 지원. 클라이언트·양방향 스트리밍은 제외합니다.</span>
          </div>
        </div>
      )}

      <label class="field narrow">
        <span class="field-label">실행 순서</span>
        <input
          class="input"
          type="number"
          value={request.order ?? 0}
          onInput={(e) => {
            const order = Number(e.currentTarget.value);
            if (e.currentTarget.value.trim() !== '' && Number.isFinite(order)) c.changeRequest({ order });
          }}
        />
      </label>
      <div class="section-title">
        <strong>요청 변수</strong>
      </div>
      <PairTable pairs={request.variables ?? []} onChange={(variables) => c.changeRequest({ variables })} />
      <div>
        <button type="button" class="danger-button" onClick={() => c.deleteRequest()}>
          이 요청 삭제
        </button>
      </div>
    </div>
  );
}

const splitList = (text: string) =>
  text
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);

/** The proto list as comma-separated text; the text stays the user's while it means the same list. */
function ProtoFilesField({ files, onChange }: { files: string[]; onChange(files: string[]): void }) {
  const [text, setText] = useState(files.join(', '));
  useEffect(() => {
    if (splitList(text).join('\n') !== files.join('\n')) setText(files.join(', '));
  }, [files.join('\n')]);
  return (
    <label class="field">
      <span class="field-label">Proto 파일 (쉼표로 구분·비우면 reflection)</span>
      <input
        class="input mono"
        value={text}
        onInput={(e) => {
          setText(e.currentTarget.value);
          onChange(splitList(e.currentTarget.value));
        }}
      />
    </label>
  );
}
