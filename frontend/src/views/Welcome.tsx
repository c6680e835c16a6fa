// Shown in place of the request and response panels while no request is selected.

import type { ViewProps } from './props';

export function Welcome({ c }: ViewProps) {
  return (
    <div class="welcome">
      <h2>첫 요청을 만들어 볼까요?</h2>
      <p class="muted">로컬 파일로 시작하고, Git으로 함께 작업하세요.</p>
      <div class="button-row">
        <button type="button" class="primary-button" onClick={() => c.newRequest()}>
          요청 만들기
        </button>
        <button type="button" class="ghost-button" onClick={() => c.openDialog('import')}>
          명세 가져오기
        </button>
      </div>
    </div>
  );
}
