// The timing of automatic git sharing: every 30 seconds a share is attempted, unless one is
// still running, an edit is pending, or the last edit was less than 3 seconds ago. A skipped
// attempt is looked at again every second, so continuous typing postpones sharing to about three
// seconds after the last keystroke instead of a whole period. What a share does is the owner's.
// Single-threaded page code only.

export interface AutoShareHooks {
  editing(): boolean;
  lastEditAt(): number;
  /** Runs one share; the timer waits for it before planning the next. */
  share(): Promise<void>;
}

export const SHARE_PERIOD_MS = 30_000;
export const SHARE_QUIET_MS = 3_000;
const RECHECK_MS = 1_000;

export class AutoShare {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private sharing = false;
  enabled = false;

  constructor(
    private readonly hooks: AutoShareHooks,
    private readonly now: () => number = Date.now,
  ) {}

  setEnabled(on: boolean): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.enabled = on;
    if (on) this.schedule(SHARE_PERIOD_MS);
  }

  private schedule(delay: number): void {
    this.timer = setTimeout(() => void this.tick(), delay);
  }

  private async tick(): Promise<void> {
    this.timer = undefined;
    if (!this.enabled) return;
    const quiet = this.now() - this.hooks.lastEditAt() >= SHARE_QUIET_MS;
    if (this.sharing || this.hooks.editing() || !quiet) {
      this.schedule(RECHECK_MS);
      return;
    }
    this.sharing = true;
    try {
      await this.hooks.share();
    } finally {
      this.sharing = false;
      if (this.enabled && this.timer === undefined) this.schedule(SHARE_PERIOD_MS);
    }
  }
}
