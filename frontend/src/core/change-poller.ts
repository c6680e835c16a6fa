// Notices changes made elsewhere (another window on the same core, a finished job, a git pull):
// every 1,800 ms it asks the core for its cheap generation counter and re-reads the whole state
// only when that moved and the user is not in the middle of an edit. A poll is never started
// while the previous one is still waiting for its answer. Single-threaded page code only.

import type { Transport } from './transport';

export interface ChangePollerHooks {
  /** The generation of the state object shown, or null before the first one arrived. */
  generation(): number | null;
  /** True while an edit is pending or on its way; polling must not replace it then. */
  editing(): boolean;
  /** Re-reads the state; `force` accepts a lower generation (the core was restarted). */
  reload(force: boolean): Promise<void>;
  failed(error: unknown): void;
}

export const CHANGE_POLL_MS = 1800;

export class ChangePoller {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private running = false;

  constructor(
    private readonly transport: Transport,
    private readonly hooks: ChangePollerHooks,
    private readonly intervalMs = CHANGE_POLL_MS,
  ) {}

  start(): void {
    if (this.running) return;
    this.running = true;
    this.schedule();
  }

  stop(): void {
    this.running = false;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    if (this.running) this.timer = setTimeout(() => void this.poll(), this.intervalMs);
  }

  private async poll(): Promise<void> {
    this.timer = undefined;
    try {
      const known = this.hooks.generation();
      if (known !== null && !this.hooks.editing()) {
        const { generation } = await this.transport.call<{ generation: number }>('state_revision');
        const current = this.hooks.generation();
        if (current !== null && generation !== current && !this.hooks.editing()) {
          await this.hooks.reload(generation < current);
        }
      }
    } catch (error) {
      this.hooks.failed(error);
    } finally {
      this.schedule();
    }
  }
}
