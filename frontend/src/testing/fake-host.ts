// A Host for unit tests: answers questions from queues, keeps both storages in maps and counts
// reloads and copies.

import type { Host, PickedFile } from '../core/host';

function memoryStorage(): Pick<Storage, 'getItem' | 'setItem'> & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, String(v)) };
}

export class FakeHost implements Host {
  confirms: boolean[] = [];
  prompts: Array<string | null> = [];
  asked: string[] = [];
  reloads = 0;
  copied: string[] = [];
  downloads: Array<{ name: string; content: string }> = [];
  files: Array<PickedFile | null> = [];
  session = memoryStorage();
  local = memoryStorage();
  origin = 'http://127.0.0.1:5311';

  confirm(message: string): boolean {
    this.asked.push(message);
    return this.confirms.shift() ?? false;
  }

  async prompt(message: string): Promise<string | null> {
    this.asked.push(message);
    return this.prompts.shift() ?? null;
  }

  reload(): void {
    this.reloads++;
  }

  async copyText(text: string): Promise<void> {
    this.copied.push(text);
  }

  download(name: string, content: string): void {
    this.downloads.push({ name, content });
  }

  async pickTextFile(): Promise<PickedFile | null> {
    return this.files.shift() ?? null;
  }
}
