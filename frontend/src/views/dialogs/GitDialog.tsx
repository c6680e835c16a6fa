// Sharing the workspace folder through a git data repository: clone, connect, sync, status,
// private credentials, automatic sharing, and resolving conflicts path by path.

import { useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Dialog } from '../controls/Dialog';
import { CheckField, TextField } from '../controls/Field';
import type { GitForm } from '../../core/controller';

export function GitDialog({ c, v }: ViewProps) {
  const state = v.state!;
  const git = state.git;
  const author = c.author();
  const [form, setForm] = useState<GitForm>({
    directory: state.directory,
    url: git?.remote ?? '',
    authorName: author.name,
    authorEmail: author.email,
  });
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [editing, setEditing] = useState<{ path: string; content: string } | null>(null);
  const field = (key: keyof GitForm, label: string, placeholder = '') => (
    <TextField label={label} placeholder={placeholder} value={form[key]} onChange={(value) => setForm({ ...form, [key]: value })} />
  );
  const chooseFolder = async () => {
    const folder = await c.chooseFolder().catch(() => '');
    if (folder) setForm({ ...form, directory: folder });
  };
  const conflicts = git?.conflicts ?? [];

  return (
    <Dialog title="Git으로 공유하기" onClose={() => c.closeDialog()} wide>
      <h3>API 자료 전용 Git</h3>
      <div class="grid-2">
        {field('url', '자료 저장소 주소', 'https://git.example.com/team/api-data.git')}
        <div class="field">
          <span class="field-label">로컬 작업 폴더</span>
          <div class="button-row tight">
            <input
              class="input"
              aria-label="로컬 작업 폴더"
              value={form.directory}
              onInput={(e) => setForm({ ...form, directory: e.currentTarget.value })}
            />
            <button type="button" class="ghost-button" onClick={chooseFolder}>
              선택
            </button>
          </div>
        </div>
        {field('authorName', '커밋 작성자')}
        {field('authorEmail', '이메일', 'name@example.com')}
        <TextField label="HTTPS 사용자 이름" value={username} onChange={setUsername} />
        <TextField label="접근 토큰 · 비밀번호" secret value={password} onChange={setPassword} />
      </div>
      <div class="button-row">
        <button
          type="button"
          class="ghost-button"
          onClick={async () => {
            if (await c.setGitCredentials(form.url, username, password)) setPassword('');
          }}
        >
          개인 인증 보관
        </button>
        <button type="button" class="ghost-button" onClick={() => c.git('git_clone', form)}>
          기존 저장소 복제
        </button>
        <button type="button" class="ghost-button" onClick={() => c.git('git_init', form)}>
          현재 작업 연결
        </button>
      </div>

      <div class="git-status">
        <span class="chip">{git?.branch || '연결 전'}</span>
        <span>보낼 커밋 {git?.ahead ?? 0}</span>
        <span>받을 커밋 {git?.behind ?? 0}</span>
        <span>변경 {git?.managedChanges?.length ?? 0}</span>
      </div>
      <div class="button-row">
        <button type="button" class="primary-button" onClick={() => c.git('git_sync', form)}>
          저장하고 올리기·받기
        </button>
        <button type="button" class="ghost-button" onClick={() => c.git('git_status', form)}>
          상태 확인
        </button>
        <CheckField label="30초마다 자동 공유" disabled={!git?.repository} checked={v.autoShare} onChange={(on) => c.setAutoShare(on)} />
      </div>
      <p class="hint">
        공유 파일만 커밋해요. 강제 덮어쓰기는 하지 않으며, 충돌·인증 오류가 나면 자동 공유를 멈춥니다. 인증값은 운영체제 비밀값 저장소에
        보관합니다.
      </p>

      {conflicts.length > 0 && (
        <section class="stack">
          <h3>충돌 해결</h3>
          {conflicts.map((path) => (
            <div class="conflict-row" key={path}>
              <span class="mono ellipsis">{path}</span>
              <button type="button" class="ghost-button small" onClick={() => c.git('git_resolve', form, { path, choice: 'ours' })}>
                내 변경
              </button>
              <button type="button" class="ghost-button small" onClick={() => c.git('git_resolve', form, { path, choice: 'theirs' })}>
                받은 변경
              </button>
              <button
                type="button"
                class="ghost-button small"
                onClick={async () => {
                  const content = await c.readConflict(path);
                  if (content !== null) setEditing({ path, content });
                }}
              >
                직접 편집
              </button>
            </div>
          ))}
          {editing && (
            <div class="stack">
              <span class="mono small">{editing.path}</span>
              <textarea
                class="input mono"
                rows={12}
                spellcheck={false}
                value={editing.content}
                onInput={(e) => setEditing({ ...editing, content: e.currentTarget.value })}
              />
              <button
                type="button"
                class="primary-button"
                onClick={async () => {
                  // The edited text stays when the core refuses it, so nothing typed is lost.
                  if (await c.git('git_resolve', form, { path: editing.path, choice: 'manual', content: editing.content })) {
                    setEditing(null);
                  }
                }}
              >
                편집한 내용 적용
              </button>
            </div>
          )}
          <div class="button-row">
            <button type="button" class="danger-button" onClick={() => c.git('git_abort', form)}>
              이번 병합 취소
            </button>
            <span class="hint">충돌을 모두 해결한 뒤 올리기·받기를 다시 눌러 완료하세요.</span>
          </div>
        </section>
      )}
    </Dialog>
  );
}
