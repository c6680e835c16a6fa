// An editing copy that the user changes freely and that reaches the core a short while after
// the last change. Each change replaces the copy, marks it pending and restarts the timer;
// flushing (on the timer or when another action needs the core to be current) sends the copy
// once. A failed send marks the copy pending again so the next flush retries it and nothing
// typed is lost. While a copy is pending or on its way, the owner must not overwrite it with an
// older state from the core (see `busy`). Single-threaded page code only.

import { SerialChain } from './serial-chain';

export interface DraftOptions<T> {
  /** Sends one copy to the core; runs inside the shared save chain. */
  save(value: T): Promise<void>;
  /** Called after every change of the copy or of its pending flag. */
  changed(): void;
  /** Called when a send that the timer started failed. */
  failed(error: unknown): void;
  chain: SerialChain;
  delayMs?: number;
  now?: () => number;
}

export class DebouncedDraft<T> {
  value: T | null = null;
  pending = false;
  lastEditAt = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private inFlight = 0;
  private lastSave: Promise<void> = Promise.resolve();

  constructor(private readonly options: DraftOptions<T>) {}

  /** True while an edit is pending or still on its way to the core. */
  get busy(): boolean {
    return this.pending || this.inFlight > 0;
  }

  /** Takes a copy from the core, unless the user's own edit must win. */
  reset(value: T | null, force = false): boolean {
    if (this.busy && !force) return false;
    if (force) this.drop();
    this.value = value;
    this.options.changed();
    return true;
  }

  change(value: T): void {
    this.value = value;
    this.pending = true;
    this.lastEditAt = (this.options.now ?? Date.now)();
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.flush().catch((error) => this.options.failed(error));
    }, this.options.delayMs ?? 350);
    this.options.changed();
  }

  /** Sends a pending copy; settles when every send queued so far has been answered. */
  flush(): Promise<void> {
    this.clearTimer();
    if (this.pending && this.value !== null) {
      const copy = this.value;
      this.pending = false;
      this.inFlight += 1;
      this.lastSave = this.options.chain
        .run(() => this.options.save(copy))
        .catch((error) => {
          this.pending = true;
          throw error;
        })
        .finally(() => {
          this.inFlight -= 1;
          this.options.changed();
        });
      this.options.changed();
    }
    return this.lastSave;
  }

  /** Forgets a pending edit (the user chose the core's version instead). */
  drop(): void {
    this.clearTimer();
    this.pending = false;
    this.lastSave = Promise.resolve();
  }

  dispose(): void {
    this.clearTimer();
  }

  private clearTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}
