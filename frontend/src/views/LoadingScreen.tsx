// Shown until the first state object arrives; after a failed start-up it shows the error and
// the field for the web access key.

import { useState } from 'preact/hooks';
import type { ViewProps } from './props';
import { TextField } from './controls/Field';

export function LoadingScreen({ c, v }: ViewProps) {
  const [token, setToken] = useState('');
  return (
    <div class="loading-screen">
      <div class="loading-card">
        <div class="brand-mark large">C</div>
        <h1>Corvane</h1>
        {v.phase === 'failed' ? (
          <form
            class="token-form"
            onSubmit={(e) => {
              e.preventDefault();
              c.connect(token);
            }}
          >
            <p class="error-text">{v.loadError}</p>
            <TextField label="웹 접속 키" mono secret value={token} onChange={setToken} />
            <button type="submit" class="primary-button">
              연결
            </button>
          </form>
        ) : (
          <p class="muted">로컬 작업공간을 열고 있어요…</p>
        )}
      </div>
    </div>
  );
}
