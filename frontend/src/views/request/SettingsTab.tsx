// Time limit and redirects, stream limits and gRPC details, the run order, request variables
// and deleting the request.

import { useEffect, useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { CheckField, NumberField, TextField } from '../controls/Field';
import { PairTable } from '../controls/PairTable';

const STREAMING = ['websocket', 'ws', 'sse', 'grpc'];

/** The whole part of a typed number; undefined (the field is empty) stays undefined. */
const whole = (value: number | undefined) => (value === undefined ? undefined : Math.trunc(value));

export function SettingsTab({ c, v }: ViewProps) {
  const request = v.draft!;
  const settings = request.settings ?? {};
  const protocol = (request.protocol ?? '').toLowerCase();
  const stream = request.stream ?? {};
  const grpc = request.grpc ?? {};
  return (
    <div class="stack">
      <div class="grid-2">
        <NumberField
          label="요청 제한 시간 (ms)"
          min={1}
          max={300000}
          value={settings.timeout ?? ''}
          onChange={(timeout) => c.changeRequest({ settings: { ...settings, timeout: whole(timeout) } })}
        />
        <CheckField
          label="리다이렉트 따르기"
          checked={settings.followRedirects !== false}
          onChange={(followRedirects) => c.changeRequest({ settings: { ...settings, followRedirects } })}
        />
      </div>

      {STREAMING.includes(protocol) && (
        <div class="grid-2">
          <NumberField
            label="스트림 최대 메시지"
            min={1}
            max={1000}
            value={stream.maxMessages || 100}
            onChange={(maxMessages) => c.changeRequest({ stream: { ...stream, maxMessages: whole(maxMessages) } })}
          />
          <NumberField
            label="스트림 유지 시간 (ms)"
            min={0}
            max={300000}
            value={stream.durationMs || 30000}
            onChange={(durationMs) => c.changeRequest({ stream: { ...stream, durationMs: whole(durationMs) } })}
          />
        </div>
      )}

      {protocol === 'grpc' && (
        <div class="stack">
          <TextField
            label="gRPC 메서드"
            mono
            placeholder="package.Service/Method"
            value={grpc.method ?? ''}
            onChange={(method) => c.changeRequest({ grpc: { ...grpc, method } })}
          />
          <ProtoFilesField files={grpc.protoFiles ?? []} onChange={(protoFiles) => c.changeRequest({ grpc: { ...grpc, protoFiles } })} />
          <div class="button-row">
            <button type="button" class="ghost-button small" onClick={() => c.importProto()}>
              Proto 파일 추가
            </button>
            <span class="hint">Unary·서버 스트리밍 지원. 클라이언트·양방향 스트리밍은 제외합니다.</span>
          </div>
        </div>
      )}

      <NumberField
        label="실행 순서"
        narrow
        value={request.order ?? 0}
        onChange={(order) => {
          if (order !== undefined) c.changeRequest({ order });
        }}
      />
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
    <TextField
      label="Proto 파일 (쉼표로 구분·비우면 reflection)"
      mono
      value={text}
      onChange={(next) => {
        setText(next);
        onChange(splitList(next));
      }}
    />
  );
}
