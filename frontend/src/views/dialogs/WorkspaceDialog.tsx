// The workspace's name (applied when leaving the field) and the whole-workspace actions.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Dialog } from '../controls/Dialog';
import { Field } from '../controls/Field';

export function WorkspaceDialog({ c, v }: ViewProps) {
  const workspace = v.state!.workspace;
  const [name, setName] = useState(workspace.name);
  const field = useRef<HTMLInputElement>(null);
  // Another workspace (new, opened, imported) or a rename from elsewhere replaces the shown name,
  // unless the user is typing in the field; a stale name would otherwise be written back over
  // the new workspace's name when the field is left.
  useEffect(() => {
    if (document.activeElement !== field.current) setName(workspace.name);
  }, [workspace.id, workspace.name]);
  return (
    <Dialog title="작업공간" onClose={() => c.closeDialog()}>
      <Field label="작업공간 이름">
        <input
          ref={field}
          class="input"
          value={name}
          onInput={(e) => setName(e.currentTarget.value)}
          onBlur={() => c.renameWorkspace(name)}
        />
      </Field>
      <p class="hint">요청, 폴더와 환경은 각각 YAML 파일로 저장돼요. 작업 폴더를 Git으로 공유하면 변경을 파일 단위로 확인할 수 있어요.</p>
      <div class="button-row">
        <button type="button" class="ghost-button" onClick={() => c.openWorkspace()}>
          다른 작업공간 열기
        </button>
        <button type="button" class="primary-button" onClick={() => c.save()}>
          저장
        </button>
        <button type="button" class="ghost-button" onClick={() => c.newWorkspace()}>
          새 작업공간
        </button>
      </div>
    </Dialog>
  );
}
