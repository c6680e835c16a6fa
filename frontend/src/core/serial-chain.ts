// A promise chain that runs asynchronous steps one after another, each starting when the one
// before has settled, whatever its outcome. Edits and request saves each go through one, so they
// reach the core in the order they were made and each reads the revision the previous answer
// left behind. Single-threaded page code only.

export class SerialChain {
  private tail: Promise<unknown> = Promise.resolve();

  /** Queues a step; the returned promise settles with the step's own outcome. */
  run<T>(step: () => Promise<T>): Promise<T> {
    const result = this.tail.then(step, step);
    this.tail = result.catch(() => undefined);
    return result;
  }

  /** Settles once every step queued so far has settled. */
  idle(): Promise<void> {
    return this.tail.then(() => undefined);
  }
}
