import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Controller } from './controller';
import { installWindowHooks, type ShellHooks } from './window-hooks';
import { CONFLICT, FakeCore } from '../testing/fake-core';
import { FakeHost } from '../testing/fake-host';

async function started(core = new FakeCore(), host = new FakeHost()) {
  const controller = new Controller(core, host);
  await controller.start();
  core.calls = [];
  return { core, host, controller };
}

const updates = (core: FakeCore) =>
  core.callsOf('dispatch').filter((c) => (c.params.command as { type: string }).type === 'update_request');

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('request editing', () => {
  it('sends one update_request 350 ms after the last keystroke, with the whole copy and the revision', async () => {
    const { core, controller } = await started();
    for (const url of ['h', 'ht', 'htt', 'http://x']) {
      await vi.advanceTimersByTimeAsync(300);
      controller.changeRequest({ url });
    }
    await vi.advanceTimersByTimeAsync(349);
    expect(updates(core)).toHaveLength(0);
    expect(controller.view.pending).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(updates(core)).toHaveLength(1);
    const { params } = updates(core)[0];
    expect(params.expectedRevision).toBe(1);
    expect(params.command).toMatchObject({ type: 'update_request', args: { id: 'a', patch: { id: 'a', url: 'http://x', method: 'GET' } } });
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.view.pending).toBe(false);
    expect(controller.view.state?.revision).toBe(2);
    expect(core.state.workspace.requests[0].url).toBe('http://x');
  });

  it('sends the typed edit before starting the request when sending right after typing', async () => {
    const { core, controller } = await started();
    core.handlers.start_request = () => ({ id: 'job1', status: 'running' });
    controller.changeRequest({ url: 'http://typed' });
    await controller.send();
    expect(core.methods()).toEqual(['dispatch', 'start_request']);
    expect(core.calls[1].params).toEqual({ requestId: 'a', environmentId: '' });
    expect(core.state.workspace.requests[0].url).toBe('http://typed');
    controller.dispose();
  });

  it('chains edits: each waits for the previous answer and sends the revision it left', async () => {
    const { core, controller } = await started();
    core.hold('dispatch');
    const first = controller.edit('add_folder', { folder: { name: 'A' } });
    const second = controller.edit('add_folder', { folder: { name: 'B' } });
    await vi.advanceTimersByTimeAsync(0);
    expect(core.callsOf('dispatch')).toHaveLength(1);
    core.release('dispatch');
    await Promise.all([first, second]);
    expect(core.callsOf('dispatch').map((c) => c.params.expectedRevision)).toEqual([1, 2]);
    expect(controller.view.state?.workspace.folders.map((f) => f.name)).toEqual(['A', 'B']);
  });

  it('sends undo and redo with only the command type', async () => {
    const { core, controller } = await started();
    await controller.undo();
    await controller.redo();
    expect(core.callsOf('dispatch').map((c) => c.params)).toEqual([{ command: { type: 'undo' } }, { command: { type: 'redo' } }]);
  });

  it('flushes before selecting another request, and stays when the flush fails', async () => {
    const { core, controller } = await started();
    controller.changeRequest({ name: 'renamed' });
    await controller.selectRequest('b');
    expect(core.state.workspace.requests[0].name).toBe('renamed');
    expect(controller.view.draft?.id).toBe('b');

    core.changeElsewhere();
    controller.changeRequest({ name: 'lost?' });
    await controller.selectRequest('a');
    expect(controller.view.notice).toBe(CONFLICT);
    expect(controller.view.draft).toMatchObject({ id: 'b', name: 'lost?' });
  });
});

describe('revision conflicts', () => {
  it('keeps a refused edit pending, never replaces it by polling, and re-reads only when the user agrees', async () => {
    const { core, host, controller } = await started();
    core.changeElsewhere((requests) => (requests[0].url = 'http://from-elsewhere'));
    controller.changeRequest({ url: 'http://mine' });
    await vi.advanceTimersByTimeAsync(350);

    expect(updates(core)).toHaveLength(1);
    expect(controller.view.notice).toBe(CONFLICT);
    expect(controller.noticeOffersReload()).toBe(true);
    expect(controller.view.pending).toBe(true);

    await vi.advanceTimersByTimeAsync(1800 * 3);
    expect(core.callsOf('get_state')).toHaveLength(0);
    expect(controller.view.draft?.url).toBe('http://mine');

    host.confirms.push(false);
    await controller.reloadDiscardingEdits();
    expect(controller.view.draft?.url).toBe('http://mine');

    host.confirms.push(true);
    await controller.reloadDiscardingEdits();
    expect(controller.view.draft?.url).toBe('http://from-elsewhere');
    expect(controller.view.pending).toBe(false);
    expect(controller.view.notice).toBe('');
    controller.dispose();
  });

  it('keeps the typed copy when a state read answers while its save is still on the way', async () => {
    const { core, controller } = await started();
    core.hold('dispatch');
    controller.changeRequest({ url: 'http://typed' });
    await vi.advanceTimersByTimeAsync(350);
    core.changeElsewhere((requests) => (requests[0].url = 'http://elsewhere'));
    await controller.reload();
    expect(controller.view.draft?.url).toBe('http://typed');
    core.release('dispatch');
    await expect(controller.flush()).rejects.toThrow(CONFLICT);
    expect(controller.view).toMatchObject({ pending: true, draft: { url: 'http://typed' } });
    controller.dispose();
  });

  it('drops a state answer older than the one shown', async () => {
    const { core, controller } = await started();
    const old = structuredClone(core.state);
    core.changeElsewhere((requests) => (requests[0].name = 'newer'));
    await controller.reload();
    controller.applyState(old);
    expect(controller.view.state?.generation).toBe(2);
    expect(controller.view.draft?.name).toBe('newer');
  });
});

describe('__apiFlush', () => {
  it('resolves once the pending edit was applied and rejects with the core message when refused', async () => {
    const { core, controller } = await started();
    const win: ShellHooks = {};
    const uninstall = installWindowHooks(win, controller);

    controller.changeRequest({ url: 'http://flushed' });
    await win.__apiFlush!();
    expect(core.state.workspace.requests[0].url).toBe('http://flushed');
    expect(controller.view.pending).toBe(false);

    core.changeElsewhere();
    controller.changeRequest({ url: 'http://refused' });
    await expect(win.__apiFlush!()).rejects.toThrow(CONFLICT);

    win.__apiChooseClose!('q1');
    expect(controller.view).toMatchObject({ dialog: 'quit', quitId: 'q1' });
    uninstall();
    expect(win).toEqual({});
  });

  it('answers the quit question with cancel when the dialog is dismissed', async () => {
    const { core, controller } = await started();
    core.handlers.__quit_choice = () => true;
    controller.chooseClose('q7');
    controller.closeDialog();
    await vi.advanceTimersByTimeAsync(0);
    expect(core.callsOf('__quit_choice').map((c) => c.params)).toEqual([{ id: 'q7', choice: 'cancel' }]);
    expect(controller.view.dialog).toBeNull();
  });
});
