// Globals and environment values (shared through the workspace files) and the private secrets
// kept in this computer's credential store.

import { useState } from 'preact/hooks';
import type { ViewProps } from '../props';
import { Dialog } from '../controls/Dialog';
import { PairTable } from '../controls/PairTable';
import { choicesOf, Select } from '../controls/Select';
import { GLOBALS_SCOPE } from '../../core/controller';

export function VariablesDialog({ c, v }: ViewProps) {
  const state = v.state!;
  const environments = state.workspace.environments ?? [];
  const scope = v.variables?.scope ?? GLOBALS_SCOPE;
  const [key, setKey] = useState('');
  const [value, setValue] = useState('');
  const scopeName = (id: string) => (id === GLOBALS_SCOPE ? '공통' : (environments.find((e) => e.id === id)?.name ?? id));

  return (
    <Dialog title="환경변수와 개인 비밀값" onClose={() => c.closeDialog()} wide>
      <div class="button-row">
        <Select
          ariaLabel="변수 범위"
          value={scope}
          choices={choicesOf([GLOBALS_SCOPE, '공통 변수'], environments)}
          onChange={(id) => c.selectVariablesScope(id)}
        />
        <button type="button" class="ghost-button" onClick={() => c.addEnvironment()}>
          환경 추가
        </button>
        <button type="button" class="ghost-button" disabled={scope === GLOBALS_SCOPE} onClick={() => c.removeEnvironment(scope)}>
          환경 삭제
        </button>
      </div>
      <p class="hint">아래 표는 Git에 공유되는 기본값이에요. API 키·비밀번호는 개인 비밀값으로 저장하세요.</p>
      <PairTable pairs={v.variables?.values ?? []} onChange={(values) => c.changeVariables(values)} />

      <h3>개인 비밀값</h3>
      <form
        class="button-row"
        onSubmit={(e) => {
          e.preventDefault();
          void c.setSecret(scope, key, value).then((stored) => {
            if (stored) {
              setKey('');
              setValue('');
            }
          });
        }}
      >
        <input class="input mono" placeholder="TOKEN" aria-label="비밀값 이름" value={key} onInput={(e) => setKey(e.currentTarget.value)} />
        <input
          class="input mono"
          type="password"
          placeholder="비밀값"
          aria-label="비밀값"
          autocomplete="off"
          value={value}
          onInput={(e) => setValue(e.currentTarget.value)}
        />
        <button type="submit" class="primary-button">
          보관
        </button>
      </form>
      <ul class="secret-list">
        {(state.secretNames ?? []).map((secret) => (
          <li key={secret.scope + '/' + secret.key}>
            <span class="mono">{secret.key}</span>
            <span class="chip">{scopeName(secret.scope)}</span>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
