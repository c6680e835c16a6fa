// A stand-in for the core behind the transport, for unit tests of the page's client logic: it
// records every call, keeps a small state object with revision and generation counters, applies
// the few edit commands the tests use, refuses an edit whose expectedRevision is outdated with
// the core's message, and can hold back the answers of one method until a test releases them.

import type { Params, Transport } from '../core/transport';
import type { AppState, JobView, RequestDoc, ResultDoc } from '../core/types';

export const CONFLICT = '다른 편집이 먼저 반영됐습니다. 다시 읽으세요';

export function request(id: string, extra: Partial<RequestDoc> = {}): RequestDoc {
  return {
    id,
    name: id,
    method: 'GET',
    protocol: 'http',
    url: 'https://api.example.com/' + id,
    query: [],
    headers: [],
    variables: [],
    body: { mode: 'none', text: '', query: '', variables: '{}', fields: [] },
    auth: { type: 'none' },
    settings: { timeout: 30000, followRedirects: true },
    tests: [],
    extract: [],
    ...extra,
  };
}

export interface Call {
  method: string;
  params: Params;
}

type Handler = (params: Params) => unknown;

/** The arguments of the edit commands this stand-in applies. */
interface EditArgs {
  id: string;
  patch: Partial<RequestDoc>;
  request: RequestDoc;
  folder: { name: string };
}

export class FakeCore implements Transport {
  desktop = false;
  calls: Call[] = [];
  state: AppState;
  /** Answers for methods the fake does not model itself. */
  handlers: Record<string, Handler> = {};
  private held = new Map<string, Array<() => void>>();
  private holding = new Set<string>();

  constructor(requests: RequestDoc[] = [request('a'), request('b')]) {
    this.state = {
      workspace: {
        schema: 1,
        id: 'ws',
        name: '나의 API 작업공간',
        globals: [],
        folders: [],
        requests,
        environments: [{ id: 'dev', name: '개발', values: [] }],
        scriptsEnabled: false,
      },
      revision: 1,
      generation: 1,
      dirty: true,
      directory: '',
      version: __CORVANE_VERSION__,
      git: null,
      jobs: [],
      history: [],
      mock: null,
      secretNames: [],
      canUndo: false,
      canRedo: false,
      recoveryError: '',
    };
  }

  methods(): string[] {
    return this.calls.map((c) => c.method);
  }

  callsOf(method: string): Call[] {
    return this.calls.filter((c) => c.method === method);
  }

  /** Answers of `method` wait until release() is called. */
  hold(method: string): void {
    this.holding.add(method);
  }

  release(method: string): void {
    this.holding.delete(method);
    for (const resume of this.held.get(method) ?? []) resume();
    this.held.delete(method);
  }

  /** Another client changes the workspace: both counters move. */
  changeElsewhere(change: (requests: RequestDoc[]) => void = () => {}): void {
    change(this.state.workspace.requests);
    this.state.revision++;
    this.state.generation++;
  }

  async call<T>(method: string, params: Params = {}): Promise<T> {
    this.calls.push({ method, params: structuredClone(params) });
    if (this.holding.has(method)) {
      await new Promise<void>((resume) => this.held.set(method, [...(this.held.get(method) ?? []), resume]));
    } else {
      await Promise.resolve();
    }
    const handler = this.handlers[method];
    if (handler) return structuredClone(handler(params)) as T;
    switch (method) {
      case 'get_state':
        return this.snapshot() as T;
      case 'state_revision':
        return { generation: this.state.generation } as T;
      case 'dispatch':
        return this.dispatch(params) as T;
      default:
        throw new Error('지원하지 않는 동작: ' + method);
    }
  }

  private snapshot(): AppState {
    return structuredClone(this.state);
  }

  private dispatch(params: Params): AppState {
    if ('expectedRevision' in params && params.expectedRevision !== this.state.revision) throw new Error(CONFLICT);
    const command = params.command as { type: string; args?: EditArgs };
    const requests = this.state.workspace.requests;
    const args = command.args ?? ({} as EditArgs);
    switch (command.type) {
      case 'update_request': {
        const index = requests.findIndex((r) => r.id === args.id);
        if (index < 0) throw new Error('수정할 항목을 찾지 못했습니다');
        requests[index] = { ...requests[index], ...args.patch, id: args.id };
        break;
      }
      case 'add_request':
        requests.push(request(args.request.id, args.request));
        break;
      case 'remove_request':
        this.state.workspace.requests = requests.filter((r) => r.id !== args.id);
        break;
      case 'add_folder':
        this.state.workspace.folders.push({ id: 'f' + this.state.revision, name: args.folder.name, parentId: null });
        break;
      case 'undo':
      case 'redo':
        break;
      default:
        throw new Error('지원하지 않는 편집 명령입니다');
    }
    this.state.revision++;
    this.state.generation++;
    return this.snapshot();
  }
}

export function job(id: string, status: string, extra: Partial<JobView> = {}): JobView {
  return { id, kind: 'request', status, completed: 0, total: 1, results: [], events: [], logs: [], error: '', ...extra };
}

export function result(id: string, extra: Partial<ResultDoc> = {}): ResultDoc {
  return { id, requestId: 'a', status: 200, statusText: 'OK', body: '', headers: [], tests: [], ...extra };
}
