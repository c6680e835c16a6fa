// The request's authentication: none, a bearer token, basic credentials or an API key, each
// meant to hold variable references rather than the secrets themselves.

import type { ViewProps } from '../props';
import type { Auth } from '../../core/types';

const TYPES = [
  ['none', '인증 없음'],
  ['bearer', 'Bearer token'],
  ['basic', 'Basic'],
  ['apiKey', 'API key'],
];
const PLACEHOLDER = '{{PRIVATE_VALUE}}';

export function AuthTab({ c, v }: ViewProps) {
  const auth = v.draft!.auth ?? { type: 'none' };
  const type = auth.type === 'apikey' || auth.type === 'api-key' ? 'apiKey' : auth.type;
  const change = (patch: Partial<Auth>) => c.changeRequest({ auth: { ...auth, ...patch } });
  const text = (key: 'token' | 'username' | 'password' | 'key' | 'value', label = key) => (
    <label class="field">
      <span class="field-label">{label}</span>
      <input
        class="input mono"
        placeholder={PLACEHOLDER}
        value={auth[key] ?? ''}
        onInput={(e) => change({ [key]: e.currentTarget.value })}
      />
    </label>
  );
  return (
    <div class="stack">
      <label class="field">
        <span class="field-label">인증 방식</span>
        <select class="input" value={type} onChange={(e) => change({ type: e.currentTarget.value })}>
          {TYPES.map(([value, label]) => (
            <option value={value} key={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      {type === 'bearer' && text('token')}
      {type === 'basic' && (
        <div class="grid-2">
          {text('username')}
          {text('password')}
        </div>
      )}
      {type === 'apiKey' && (
        <div class="grid-3">
          {text('key')}
          {text('value')}
          <label class="field">
            <span class="field-label">in</span>
            <select class="input" value={auth.in || 'header'} onChange={(e) => change({ in: e.currentTarget.value })}>
              <option value="header">Header</option>
              <option value="query">Query</option>
            </select>
          </label>
        </div>
      )}
      <p class="hint">공유 파일에는 변수 이름을 넣고, 실제 비밀값은 환경변수 패널의 개인 비밀값에 보관하세요.</p>
    </div>
  );
}
