// The three functions the desktop shell calls on the page's window: store pending edits before
// closing, open the help dialog from the menu, and ask the user how to close with unsaved work.
// Installed while the application is mounted; the returned function removes them again.

import type { Controller } from './controller';

export interface ShellHooks {
  __apiFlush?: () => Promise<void>;
  __apiHelp?: () => void;
  __apiChooseClose?: (id: string) => void;
}

export function installWindowHooks(win: ShellHooks, controller: Controller): () => void {
  win.__apiFlush = () => controller.flush();
  win.__apiHelp = () => controller.openDialog('help');
  win.__apiChooseClose = (id: string) => controller.chooseClose(String(id));
  return () => {
    delete win.__apiFlush;
    delete win.__apiHelp;
    delete win.__apiChooseClose;
  };
}
