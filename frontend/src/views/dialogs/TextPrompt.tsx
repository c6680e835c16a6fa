// A one-line question in the page's own small dialog, in place of the browser's prompt box:
// the question as its title, a field holding the default, "확인" and "취소". Escape, "닫기",
// "취소" and a click outside answer null.

import { render } from 'preact';
import { useState } from 'preact/hooks';
import { Dialog } from '../controls/Dialog';

function TextPrompt({ message, initial, answer }: { message: string; initial: string; answer(value: string | null): void }) {
  const [text, setText] = useState(initial);
  return (
    <Dialog title={message} small onClose={() => answer(null)}>
      <form
        class="stack"
        onSubmit={(e) => {
          e.preventDefault();
          answer(text);
        }}
      >
        <input class="input" aria-label={message} value={text} onInput={(e) => setText(e.currentTarget.value)} />
        <div class="button-row end">
          <button type="button" class="ghost-button" onClick={() => answer(null)}>
            취소
          </button>
          <button type="submit" class="primary-button">
            확인
          </button>
        </div>
      </form>
    </Dialog>
  );
}

/** Shows the question over the page and resolves with the typed text, or null when cancelled. */
export function askText(doc: Document, message: string, defaultValue = ''): Promise<string | null> {
  const holder = doc.createElement('div');
  doc.body.append(holder);
  return new Promise((resolve) => {
    const answer = (value: string | null) => {
      render(null, holder);
      holder.remove();
      resolve(value);
    };
    render(<TextPrompt message={message} initial={defaultValue} answer={answer} />, holder);
  });
}
