import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Controller } from './controller';
import { desktopMcpConfig, webMcpConfig } from './mcp-config';
import { DesktopTransport, TOKEN_KEY, WebTransport, type Transport } from './transport';
import { FakeCore } from '../testing/fake-core';
import { FakeHost } from '../testing/fake-host';

describe('start-up', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('retries get_state every 200 ms and selects the first request once it answers', async () => {
    const core = new FakeCore();
    let failures = 30;
    core.handlers.get_state = () => {
      if (failures-- > 0) throw new Error('앱 연결을 확인하세요.');
      return core.state;
    };
    const controller = new Controller(core, new FakeHost());
    const starting = controller.start();
    await vi.advanceTimersByTimeAsync(199);
    expect(core.callsOf('get_state')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30 * 200);
    await starting;
    expect(core.callsOf('get_state')).toHaveLength(31);
    expect(controller.view).toMatchObject({ phase: 'ready', selectedId: 'a', draft: { id: 'a' } });
    controller.dispose();
  });

  it('gives up after 30 retries, shows the error, and keeps a typed key for the tab before reloading', async () => {
    const core = new FakeCore();
    core.handlers.get_state = () => {
      throw new Error('접속 키를 확인하세요.');
    };
    const host = new FakeHost();
    const controller = new Controller(core, host);
    const starting = controller.start();
    expect(controller.view.phase).toBe('loading');
    await vi.advanceTimersByTimeAsync(60_000);
    await starting;
    expect(core.callsOf('get_state')).toHaveLength(31);
    expect(controller.view).toMatchObject({ phase: 'failed', loadError: '접속 키를 확인하세요.' });

    controller.connect('k'.repeat(64));
    expect(host.session.getItem(TOKEN_KEY)).toBe('k'.repeat(64));
    expect(host.reloads).toBe(1);
  });
});

describe('web transport', () => {
  function transport(answer: () => Promise<Response>, token: string | null = 'secret-token') {
    const requests: Array<{ url: string; init: RequestInit }> = [];
    const fetchFn = (async (url: string, init: RequestInit) => {
      requests.push({ url, init });
      return answer();
    }) as unknown as typeof fetch;
    return { requests, web: new WebTransport(fetchFn, { getItem: (k) => (k === TOKEN_KEY ? token : null) }) };
  }
  const json =
    (body: unknown, status = 200) =>
    async () =>
      new Response(JSON.stringify(body), { status });

  it('posts method and params with the tab token, or an empty one when none is stored', async () => {
    const { requests, web } = transport(json({ result: { generation: 4 } }));
    expect(await web.call('state_revision', { a: 1 })).toEqual({ generation: 4 });
    expect(requests[0].url).toBe('/rpc');
    expect(requests[0].init).toMatchObject({
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer secret-token' },
    });
    expect(JSON.parse(String(requests[0].init.body))).toEqual({ method: 'state_revision', params: { a: 1 } });

    const anonymous = transport(json({ result: null }), null);
    await anonymous.web.call('get_state');
    expect(anonymous.requests[0].init.headers).toMatchObject({ Authorization: 'Bearer ' });
  });

  it.each([
    ['401', json('Unauthorized', 401), '접속 키를 확인하세요.'],
    ['403', json('Origin not allowed', 403), '앱 연결을 확인하세요.'],
    ['no connection', async () => Promise.reject(new TypeError('Failed to fetch')), '앱 연결을 확인하세요.'],
    ['error text', json({ error: '작업 폴더를 선택하세요' }), '작업 폴더를 선택하세요'],
    ['error object', json({ error: { message: 'Git 저장소를 확인하세요.' } }), 'Git 저장소를 확인하세요.'],
  ])('fails on %s with the message the user sees', async (_case, answer, message) => {
    await expect(transport(answer).web.call('get_state')).rejects.toThrow(message);
  });
});

describe('desktop transport', () => {
  it('passes parameters as JSON text, parses the answer and rejects with the shell error text', async () => {
    const seen: Array<[string, string]> = [];
    const desktop = new DesktopTransport({
      Call: async (method, params) => {
        seen.push([method, params]);
        if (method === 'pick_import') return 'null';
        if (method === 'save_workspace') throw '작업 폴더를 선택하세요';
        return JSON.stringify({ generation: 9 });
      },
    });
    expect(await desktop.call('state_revision')).toEqual({ generation: 9 });
    expect(await desktop.call('pick_import')).toBeNull();
    await expect(desktop.call('save_workspace', { directory: '' })).rejects.toThrow('작업 폴더를 선택하세요');
    expect(seen).toEqual([
      ['state_revision', '{}'],
      ['pick_import', '{}'],
      ['save_workspace', '{"directory":""}'],
    ]);
  });
});

describe('MCP settings in the help dialog', () => {
  it.each([
    ['/opt/Corvane.app/Contents/MacOS/Corvane', '/opt/Corvane.app/Contents/MacOS/Corvane CLI'],
    ['C:\\Program Files\\Corvane\\Corvane.exe', 'C:\\Program Files\\Corvane\\Corvane CLI.exe'],
  ])('names the command-line tool beside %s', (executable, command) => {
    expect(JSON.parse(desktopMcpConfig(executable)!)).toEqual({
      mcpServers: { corvane: { command, args: ['mcp'], env: { CORVANE_EXECUTABLE: executable } } },
    });
  });

  it('points a browser at the service /mcp endpoint without revealing the key', () => {
    const config = JSON.parse(webMcpConfig('http://127.0.0.1:5311')!);
    expect(config.mcpServers['corvane-web'].url).toBe('http://127.0.0.1:5311/mcp');
    expect(config.mcpServers['corvane-web'].headers.Authorization).toMatch(/^Bearer <.+>$/);
    expect(webMcpConfig('null')).toBeNull();
    expect(desktopMcpConfig('')).toBeNull();
  });
});

describe('a screen subscribing after start-up began', () => {
  // The desktop binding answers at once: start-up can finish between the first drawing of the
  // screen and its subscription.
  function instantCore(): Transport {
    const core = new FakeCore();
    return { desktop: true, call: <T>() => Promise.resolve(core.state as T) };
  }

  it('is told at once when the view moved on since it drew', async () => {
    const controller = new Controller(instantCore(), new FakeHost());
    const drawn = controller.view;
    await controller.start();
    let redraws = 0;
    controller.subscribe(() => redraws++, drawn);
    expect(redraws).toBe(1);
    expect(controller.view.phase).toBe('ready');
    controller.dispose();
  });

  it('is not told again when it drew the current view, and is told of later changes', async () => {
    const controller = new Controller(instantCore(), new FakeHost());
    let redraws = 0;
    const unsubscribe = controller.subscribe(() => redraws++, controller.view);
    expect(redraws).toBe(0);
    await controller.start();
    expect(redraws).toBeGreaterThan(0);
    expect(controller.view.phase).toBe('ready');
    unsubscribe();
    controller.dispose();
  });
});
