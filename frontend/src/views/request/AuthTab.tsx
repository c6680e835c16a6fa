// The request's authentication: none, a bearer token, basic credentials or an API key, each
// meant to hold variable references rather than the secrets themselves.

import type { ViewProps } from '../props';
import { Field, TextField } from '../controls/Field';
import { type Choice, Select } from '../controls/Select';
import type { Auth } from '../../core/types';

const TYPES: Choice[] = [
  ['none', '인증 없음'],
  ['bearer', 'Bearer token'],
  ['basic', 'Basic'],
  ['apiKey', 'API key'],
];
const KEY_PLACES: Choice[] = [
  ['header', 'Header'],
  ['query', 'Query'],
];
const PLACEHOLDER = '{{PRIVATE_VALUE}}';

export function AuthTab({ c, v }: ViewProps) {
  const auth = v.draft!.auth ?? { type: 'none' };
  const type = auth.type === 'apikey' || auth.type === 'api-key' ? 'apiKey' : auth.type;
  const change = (patch: Partial<Auth>) => c.changeRequest({ auth: { ...auth, ...patch } });
  const text = (key: 'token' | 'username' | 'password' | 'key' | 'value') => (
    <TextField label={key} mono placeholder={PLACEHOLDER} value={auth[key] ?? ''} onChange={(value) => change({ [key]: value })} />
  );
  return (
    <div class="stack">
      <Field label="인증 방식">
        <Select value={type} choices={TYPES} onChange={(type) => change({ type })} />
      </Field>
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
          <Field label="in">
            <Select value={auth.in || 'header'} choices={KEY_PLACES} onChange={(place) => change({ in: place })} />
          </Field>
        </div>
      )}
      <p class="hint">공유 파일에는 변수 이름을 넣고, 실제 비밀값은 환경변수 패널의 개인 비밀값에 보관하세요.</p>
    </div>
  );
}
