import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Controller } from './controller';
import { FakeCore, job, result } from '../testing/fake-core';
import { FakeHost } from '../testing/fake-host';

async function started(core = new FakeCore(), host = new FakeHost()) {
  const controller = new Controller(core, host);
  await controller.start();
  core.calls = [];
  return { core, host, controller };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('job polling', () => {
  it('polls every 200 ms while running, then re-reads the state and shows the full response', async () => {
    const { core, controller } = await started();
    const views = [job('j1', 'running'), job('j1', 'running', { completed: 0 })];
    const finished = job('j1', 'failed', {
      completed: 1,
      results: [result('r0'), result('r1', { body: 'cut\n[미리보기 일부]' })],
      error: '검사 실패로 실행을 멈췄습니다',
    });
    core.handlers.start_request = () => ({ id: 'j1', status: 'running' });
    core.handlers.get_job = () => views.shift() ?? finished;
    core.handlers.get_response = ({ id }) => result(String(id), { body: 'full body' });

    await controller.setEnvironment('dev');
    await controller.send();
    expect(core.callsOf('start_request')[0].params).toEqual({ requestId: 'a', environmentId: 'dev' });
    expect(controller.view.job).toMatchObject({ id: 'j1', status: 'running', completed: 0, total: 1 });
    expect(controller.view.jobId).toBe('j1');

    await vi.advanceTimersByTimeAsync(199);
    expect(core.callsOf('get_job')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.callsOf('get_job')).toEqual([{ method: 'get_job', params: { id: 'j1' } }]);
    await vi.advanceTimersByTimeAsync(400);

    expect(core.callsOf('get_job')).toHaveLength(3);
    expect(core.methods().slice(-3)).toEqual(['get_job', 'get_state', 'get_response']);
    expect(core.callsOf('get_response')[0].params).toEqual({ id: 'r1' });
    expect(controller.view).toMatchObject({ jobId: '', response: { id: 'r1', body: 'full body' } });
    expect(controller.view.job?.status).toBe('failed');
    expect(controller.view.notice).toBe('검사 실패로 실행을 멈췄습니다');

    await vi.advanceTimersByTimeAsync(1000);
    expect(core.callsOf('get_job')).toHaveLength(3);
    controller.dispose();
  });

  it('never overlaps polls and stops with the notice when the job is gone', async () => {
    const { core, controller } = await started();
    core.handlers.start_request = () => ({ id: 'j2', status: 'running' });
    core.handlers.get_job = () => {
      throw new Error('실행 기록이 없습니다');
    };
    await controller.send();
    core.hold('get_job');
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.callsOf('get_job')).toHaveLength(1);
    core.release('get_job');
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.callsOf('get_job')).toHaveLength(1);
    expect(controller.view).toMatchObject({ jobId: '', notice: '실행 기록이 없습니다' });
    controller.dispose();
  });

  it('cancels the running job and sizes a collection run as requests times iterations', async () => {
    const { core, controller } = await started();
    core.handlers.start_collection = () => ({ id: 'c1', status: 'running' });
    core.handlers.get_job = () => job('c1', 'running', { kind: 'collection', total: 6 });
    core.handlers.cancel_job = () => ({ cancelled: true });
    await controller.runCollection('dev', 3, true);
    expect(core.callsOf('start_collection')[0].params).toEqual({ environmentId: 'dev', iterations: 3, stopOnFailure: true });
    expect(controller.view.job).toMatchObject({ kind: 'collection', completed: 0, total: 6 });
    await controller.cancelJob();
    expect(core.callsOf('cancel_job')[0].params).toEqual({ id: 'c1' });
    controller.dispose();
  });
});

describe('change polling', () => {
  it('re-reads the state only when the generation moved, refreshing the open request when nothing is typed', async () => {
    const { core, controller } = await started();
    await vi.advanceTimersByTimeAsync(1800);
    expect(core.methods()).toEqual(['state_revision']);

    core.changeElsewhere((requests) => (requests[0].url = 'http://other-window'));
    await vi.advanceTimersByTimeAsync(1800);
    expect(core.methods()).toEqual(['state_revision', 'state_revision', 'get_state']);
    expect(controller.view.draft?.url).toBe('http://other-window');

    // While the typed edit is on its way, a moved generation must not replace the copy.
    core.hold('dispatch');
    controller.changeRequest({ name: 'typing' });
    core.state.generation++;
    await vi.advanceTimersByTimeAsync(1800);
    expect(core.callsOf('dispatch')).toHaveLength(1);
    expect(core.callsOf('get_state')).toHaveLength(1);
    expect(controller.view.draft?.name).toBe('typing');
    core.release('dispatch');
    controller.dispose();
  });

  it('accepts a lower generation after the core restarted', async () => {
    const { core, controller } = await started();
    core.changeElsewhere();
    core.changeElsewhere();
    await vi.advanceTimersByTimeAsync(1800);
    expect(controller.view.state?.generation).toBe(3);
    core.state.generation = 0;
    await vi.advanceTimersByTimeAsync(1800);
    expect(controller.view.state?.generation).toBe(0);
    controller.dispose();
  });
});

describe('automatic git sharing', () => {
  it('waits for 3 quiet seconds after typing and stops with the conflict notice', async () => {
    const { core, host, controller } = await started();
    host.local.setItem('api-author', 'Kim');
    host.local.setItem('api-email', 'kim@example.com');
    core.state.directory = '/data/api';
    core.handlers.git_sync = () => ({
      ...core.state,
      git: { repository: true, branch: 'main', conflicts: ['requests/a.yaml'] },
    });
    await controller.reload(true);
    controller.setAutoShare(true);

    await vi.advanceTimersByTimeAsync(28_000);
    for (let i = 0; i < 10; i++) {
      controller.changeRequest({ url: 'http://t' + i });
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(core.callsOf('git_sync')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(3000);
    expect(core.callsOf('git_sync').map((c) => c.params)).toEqual([
      { directory: '/data/api', authorName: 'Kim', authorEmail: 'kim@example.com' },
    ]);
    expect(core.state.workspace.requests[0].url).toBe('http://t9');
    expect(controller.view.autoShare).toBe(false);
    expect(controller.view.notice).toBe('Git 충돌이 생겨 자동 공유를 멈췄어요. Git 패널에서 내용을 선택해 주세요.');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(core.callsOf('git_sync')).toHaveLength(1);
    controller.dispose();
  });
});
