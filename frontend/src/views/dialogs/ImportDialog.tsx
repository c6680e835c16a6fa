// Bringing requests in from other tools: a file or pasted text is converted in the page, shown
// as a preview with its report and the number of separated secrets, and then handed to the core.

import { useEffect, useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Dialog } from '../controls/Dialog';
import type { ConversionResult } from '../../convert';
import { errorMessage } from '../../core/transport';

// The converters (and the YAML parser) load when the dialog opens, not with the page.
const loadConverters = () => import('../../convert');

export function ImportDialog({ c }: ViewProps) {
  const [name, setName] = useState('import.yaml');
  const [text, setText] = useState('');
  const [preview, setPreview] = useState<ConversionResult | null>(null);

  useEffect(() => {
    void loadConverters();
  }, []);

  const convert = async () => {
    try {
      const { convertImport } = await loadConverters();
      setPreview(convertImport(text, name));
    } catch (error) {
      setPreview(null);
      c.showNotice(errorMessage(error));
    }
  };

  return (
    <Dialog title="요청·API 명세 가져오기" onClose={() => c.closeDialog()} wide>
      <p class="hint">
        OpenAPI 3.0/3.1 · Swagger 2 · Postman 컬렉션/환경 · cURL · Corvane 파일을 가져와요. 기존 작업은 가져오기 전까지 유지됩니다.
      </p>
      <div class="button-row">
        <button
          type="button"
          class="ghost-button"
          onClick={async () => {
            const file = await c.pickImportFile();
            if (file) {
              setName(file.name);
              setText(file.text);
              setPreview(null);
            }
          }}
        >
          파일 선택
        </button>
        <span class="muted small mono">{name}</span>
      </div>
      <textarea
        class="input mono"
        rows={12}
        spellcheck={false}
        placeholder="명세 JSON/YAML 또는 curl 명령을 붙여 넣으세요."
        value={text}
        onInput={(e) => {
          setText(e.currentTarget.value);
          setPreview(null);
        }}
      />
      <div class="button-row">
        <button type="button" class="ghost-button" onClick={convert}>
          변환 미리보기
        </button>
        <button type="button" class="primary-button" disabled={!preview} onClick={() => preview && c.importConverted(preview)}>
          이 작업공간 가져오기
        </button>
      </div>
      {preview && (
        <div class="stack">
          <strong>
            {preview.workspace.name} · {preview.workspace.requests?.length ?? 0}개 요청
          </strong>
          <pre class="body-view">{JSON.stringify(preview.report, null, 2)}</pre>
          <p class="hint">개인 비밀값 {preview.secrets.length}개 분리. 원본은 개인 앱 폴더에 보관하며, 스크립트는 자동 실행하지 않아요.</p>
        </div>
      )}
    </Dialog>
  );
}
