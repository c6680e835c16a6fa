// Follows one job: asks for its view every 200 ms until its status is no longer "running".
// Calls are never overlapped (the next poll is scheduled when the answer arrived), and starting
// another job or stopping abandons the old loop, so a late answer of an abandoned job is dropped.
// Single-threaded page code only.

import type { Transport } from './transport';
import type { JobView } from './types';

export interface JobPollerEvents {
  update(job: JobView): void;
  finished(job: JobView): void;
  failed(error: unknown): void;
}

export class JobPoller {
  private current = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly transport: Transport,
    private readonly events: JobPollerEvents,
    private readonly intervalMs = 200,
  ) {}

  start(jobId: string): void {
    this.stop();
    const ticket = ++this.current;
    const poll = async (): Promise<void> => {
      this.timer = undefined;
      let job: JobView;
      try {
        job = await this.transport.call<JobView>('get_job', { id: jobId });
      } catch (error) {
        if (ticket === this.current) this.events.failed(error);
        return;
      }
      if (ticket !== this.current) return;
      this.events.update(job);
      if (job.status === 'running') {
        this.timer = setTimeout(poll, this.intervalMs);
      } else {
        this.current++;
        this.events.finished(job);
      }
    };
    this.timer = setTimeout(poll, this.intervalMs);
  }

  stop(): void {
    this.current++;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}
