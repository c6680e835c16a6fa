import { describe, expect, it, vi } from 'vitest';
import { Controller, MESSAGES, SUCCESS_NOTICE_MS } from './controller';
import { FakeCore, request, result } from '../testing/fake-core';
import { FakeHost } from '../testing/fake-host';

async function started() {
  const core = new FakeCore();
  const host = new FakeHost();
  const controller = new Controller(core, host);
  await controller.start();
  controller.dispose();
  core.calls = [];
  return { core, host, controller };
}

describe('workspace actions', () => {
  it('saves into a typed folder and opens another workspace only after the unsaved-work question', async () => {
    const { core, host, controller } = await started();
    core.handlers.save_workspace = ({ directory }) => ({ ...core.state, directory, dirty: false, generation: 5 });
    host.prompts.push('  team-api ');
    await controller.save();
    expect(core.calls).toEqual([{ method: 'save_workspace', params: { directory: 'team-api' } }]);
    expect(host.asked).toEqual([MESSAGES.folderPrompt]);
    expect(controller.view.notice).toBe(MESSAGES.saved);

    core.state.dirty = true;
    controller.setEnvironment('dev');
    host.confirms.push(false);
    await controller.openWorkspace();
    expect(core.callsOf('open_workspace')).toHaveLength(0);

    const opened = { ...core.state, generation: 9, workspace: { ...core.state.workspace, requests: [request('x')] } };
    core.handlers.open_workspace = () => opened;
    host.confirms.push(true);
    host.prompts.push('other');
    await controller.openWorkspace();
    expect(core.callsOf('open_workspace')[0].params).toEqual({ directory: 'other', discardChanges: true });
    expect(controller.view).toMatchObject({ selectedId: 'x', environmentId: '', draft: { id: 'x' } });
  });

  it('adds a request with a fresh id at the end of the folder order and selects it', async () => {
    const { core, controller } = await started();
    await controller.newRequest('f1');
    const { args } = core.callsOf('dispatch')[0].params.command as { args: { request: Record<string, unknown> } };
    expect(args.request).toMatchObject({ name: '새 요청', folderId: 'f1', order: 2 });
    expect(String(args.request.id)).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(controller.view.selectedId).toBe(args.request.id);
  });

  it('deletes only after confirmation and then selects the first remaining request', async () => {
    const { core, host, controller } = await started();
    await controller.selectRequest('b');
    await controller.deleteRequest();
    expect(core.callsOf('dispatch')).toHaveLength(0);
    host.confirms.push(true);
    await controller.deleteRequest();
    expect(host.asked).toEqual([MESSAGES.deleteQuestion, MESSAGES.deleteQuestion]);
    expect(core.callsOf('dispatch')[0].params.command).toEqual({ type: 'remove_request', args: { id: 'b' } });
    expect(controller.view.selectedId).toBe('a');
  });

  it('shows the error of an action the core refuses and clears the busy flag', async () => {
    const { core, controller } = await started();
    core.handlers.git_status = () => {
      throw new Error('앱에 포함된 Git 구성 요소를 찾지 못했습니다.');
    };
    const done = await controller.git('git_status', { directory: '/w', url: '', authorName: 'Kim', authorEmail: 'k@example.com' });
    expect(done).toBe(false);
    expect(core.callsOf('git_status')[0].params).toEqual({ directory: '/w', url: '', authorName: 'Kim', authorEmail: 'k@example.com' });
    expect(controller.view).toMatchObject({ busy: false, notice: '앱에 포함된 Git 구성 요소를 찾지 못했습니다.' });
  });

  it('clears a success notice after a few seconds but keeps an error until it is closed', async () => {
    vi.useFakeTimers();
    try {
      const { core, host, controller } = await started();
      core.handlers.save_workspace = () => ({ ...core.state, directory: '/w', dirty: false });
      host.prompts.push('w');
      await controller.save();
      expect(controller.view).toMatchObject({ notice: MESSAGES.saved, noticeKind: 'success' });
      vi.advanceTimersByTime(SUCCESS_NOTICE_MS);
      expect(controller.view.notice).toBe('');

      // An error replacing a success notice is not cleared by the success notice's timer.
      await controller.save();
      core.handlers.save_workspace = () => {
        throw new Error('저장하지 못했어요.');
      };
      await controller.save();
      vi.advanceTimersByTime(SUCCESS_NOTICE_MS * 10);
      expect(controller.view).toMatchObject({ notice: '저장하지 못했어요.', noticeKind: 'error' });
    } finally {
      vi.useRealTimers();
    }
  });

  it('marks a response picked in the history and shows a request its own last response again', async () => {
    const { core, controller } = await started();
    const entry = (id: string, requestId: string) => ({ id, requestId, status: 200, duration: 5, startedAt: '2026-01-02T03:04:05Z' });
    core.state.history = [entry('h-b', 'b'), entry('h-a', 'a')];
    core.handlers.get_response = ({ id }) => result(String(id), { requestId: String(id).slice(2) });
    await controller.reload(true);

    await controller.showHistoryEntry('h-b');
    expect(controller.view).toMatchObject({ selectedId: 'a', response: { id: 'h-b' }, responseFromHistory: { id: 'h-b', requestId: 'b' } });

    // Choosing the open request again takes the panel back to that request's own last run.
    await controller.selectRequest('a');
    expect(controller.view).toMatchObject({ response: { id: 'h-a' }, responseFromHistory: null });
    await controller.selectRequest('b');
    expect(controller.view).toMatchObject({ selectedId: 'b', response: { id: 'h-b' }, responseFromHistory: null });
    expect(core.callsOf('get_response').map((c) => c.params.id)).toEqual(['h-b', 'h-a', 'h-b']);
  });

  it('copies the open request as curl with the secret kept as a reference', async () => {
    const { core, host, controller } = await started();
    core.state.workspace.globals = [{ key: 'TOKEN', value: 'real-value' }];
    core.state.secretNames = [{ workspace: core.state.workspace.id, scope: '', key: 'TOKEN' }];
    await controller.reload(true);
    controller.changeRequest({ auth: { type: 'bearer', token: '{{TOKEN}}' } });
    await controller.copyCurl();
    expect(host.copied).toEqual([
      `curl https://api.example.com/a \\\n  -H 'Authorization: Bearer {{TOKEN}}' \\\n  --location \\\n  --max-time 30`,
    ]);
    expect(controller.view.notice).toBe(MESSAGES.curlCopied);
  });
});
