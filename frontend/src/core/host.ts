// What the page needs from its surroundings besides the core: questions to the user, the two
// web storages, reloading, the clipboard, downloads and picking a local file. The browser
// implementation is in browser-host.ts; tests pass their own. Single-threaded page code only.

export interface PickedFile {
  name: string;
  text: string;
}

export interface Host {
  confirm(message: string): boolean;
  /** Asks for a line of text in the page's own dialog; null when cancelled. */
  prompt(message: string, defaultValue?: string): Promise<string | null>;
  /** The tab's own storage (the web access key lives here). */
  session: Pick<Storage, 'getItem' | 'setItem'>;
  /** Storage that outlives the tab (the commit author lives here). */
  local: Pick<Storage, 'getItem' | 'setItem'>;
  reload(): void;
  copyText(text: string): Promise<void>;
  download(name: string, content: string): void;
  pickTextFile(accept: string): Promise<PickedFile | null>;
  /** The page's origin, for the MCP settings shown in the browser ("null" when unknown). */
  origin: string;
}
