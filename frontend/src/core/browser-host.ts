// The Host of a real browser tab (and of the desktop web view, which is one).

import type { Host, PickedFile } from './host';
import { askText } from '../views/dialogs/TextPrompt';

export function browserHost(win: Window): Host {
  return {
    confirm: (message) => win.confirm(message),
    prompt: (message, defaultValue) => askText(win.document, message, defaultValue),
    session: win.sessionStorage,
    local: win.localStorage,
    reload: () => win.location.reload(),
    async copyText(text) {
      if (win.navigator.clipboard) return win.navigator.clipboard.writeText(text);
      // Pages served over plain http to another machine have no clipboard API.
      const area = win.document.createElement('textarea');
      area.value = text;
      win.document.body.append(area);
      area.select();
      win.document.execCommand('copy');
      area.remove();
    },
    download(name, content) {
      const url = URL.createObjectURL(new Blob([content], { type: 'application/json' }));
      const link = win.document.createElement('a');
      link.href = url;
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    },
    pickTextFile(accept) {
      return new Promise<PickedFile | null>((resolve) => {
        const input = win.document.createElement('input');
        input.type = 'file';
        input.accept = accept;
        input.addEventListener('change', () => {
          const file = input.files?.[0];
          if (!file) return resolve(null);
          file.text().then(
            (text) => resolve({ name: file.name, text }),
            () => resolve(null),
          );
        });
        input.addEventListener('cancel', () => resolve(null));
        input.click();
      });
    },
    origin: win.location.origin,
  };
}
