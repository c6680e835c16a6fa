// The page's whole client state and every action a control can take. The core's state object
// is the only source of truth: each answer replaces it, and the editing copies of the open
// request and of the variables table are taken from it again whenever the user is not in the
// middle of an edit. Edits reach the core through one serial chain with the revision of the
// latest state object, so a change made elsewhere in the meantime is refused instead of being
// overwritten; request and variable edits wait 350 ms after the last keystroke and are flushed
// before any other action. A finished job's full response is fetched once its polling ends.
// Views only read `view` and call methods; nothing here touches the DOM.
// Single-threaded page code only.

import { AutoShare } from './auto-share';
import { ChangePoller } from './change-poller';
import { DebouncedDraft } from './debounced-draft';
import type { Host, PickedFile } from './host';
import { newId } from './ids';
import { JobPoller } from './job-poller';
import { desktopMcpConfig, webMcpConfig } from './mcp-config';
import { SerialChain } from './serial-chain';
import { loadInitialState } from './startup';
import { TOKEN_KEY, errorMessage, type Params, type Transport } from './transport';
import { curlCommand } from './curl';
import type { AppState, DialogName, HistorySummary, JobView, Pair, RequestDoc, ResultDoc } from './types';
import type { ConversionReport, ConversionResult } from '../convert';

export const AUTHOR_KEY = 'api-author';
export const EMAIL_KEY = 'api-email';
/** The variables table shows the workspace globals under this scope. */
export const GLOBALS_SCOPE = '';

export const MESSAGES = {
  saved: '요청별 YAML 파일로 저장했어요.',
  discardQuestion: '저장하지 않은 작업이 있어요. 현재 작업을 닫고 계속할까요?',
  folderPrompt: '서버 작업 폴더 안의 경로를 입력하세요.',
  deleteQuestion: '이 요청을 삭제할까요? 실행 취소로 복원할 수 있어요.',
  folderName: '폴더 이름',
  environmentName: '환경 이름',
  environmentDeleteQuestion: '이 환경을 삭제할까요?',
  secretStored: '이 PC의 운영체제 비밀값 저장소에 보관했어요.',
  protoImported: '작업 폴더의 protos에 추가했어요.',
  docsExported: '웹 문서를 저장했어요. 생성한 index.html 또는 웹 서버로 열어보세요.',
  reloadQuestion: '입력 중인 내용을 새로 읽은 버전으로 바꿀까요? 필요하면 먼저 텍스트를 복사하세요.',
  cloneQuestion: '현재 작업을 대신 열게 됩니다. 저장하지 않은 작업을 닫아도 될까요?',
  shareArrived: '공유된 변경이 도착했어요. 현재 입력을 복사한 뒤 새로 읽어주세요.',
  shareConflict: 'Git 충돌이 생겨 자동 공유를 멈췄어요. Git 패널에서 내용을 선택해 주세요.',
  imported: '가져왔어요. 변환 안내와 미지원 항목은 원본을 함께 확인하세요.',
  curlCopied: 'cURL 명령을 복사했어요. 비밀값은 {{이름}}으로 남겨 두었어요.',
} as const;

/** A success notice clears itself after this long; errors stay until closed. */
export const SUCCESS_NOTICE_MS = 4000;

export const NEW_WORKSPACE_NAME = '새 API 작업공간';
export const NEW_REQUEST_NAME = '새 요청';
export const IMPORT_FILE_TYPES = '.json,.yaml,.yml,.proto,.curl,.txt';

export interface VariablesDraft {
  scope: string;
  values: Pair[];
}

export interface GitForm {
  directory: string;
  url: string;
  authorName: string;
  authorEmail: string;
}

export type QuitChoice = 'cancel' | 'discard' | 'save';

export interface ClientView {
  phase: 'loading' | 'failed' | 'ready';
  loadError: string;
  state: AppState | null;
  selectedId: string;
  draft: RequestDoc | null;
  /** An edit is pending or on its way to the core. */
  pending: boolean;
  jobId: string;
  job: JobView | null;
  response: ResultDoc | null;
  /** The history entry the shown response came from, when it was picked in the history list. */
  responseFromHistory: HistorySummary | null;
  environmentId: string;
  dialog: DialogName | null;
  quitId: string;
  notice: string;
  /** Success notices clear themselves; errors and warnings stay until closed. */
  noticeKind: 'success' | 'error';
  busy: boolean;
  autoShare: boolean;
  variables: VariablesDraft | null;
}

export class Controller {
  view: ClientView;

  private state: AppState | null = null;
  private phase: ClientView['phase'] = 'loading';
  private loadError = '';
  private selectedId = '';
  private draftRevision = -1;
  private jobId = '';
  private job: JobView | null = null;
  private response: ResultDoc | null = null;
  private responseFromHistory: HistorySummary | null = null;
  private environmentId = '';
  private dialog: DialogName | null = null;
  private quitId = '';
  private notice = '';
  private noticeKind: ClientView['noticeKind'] = 'error';
  private noticeTimer: ReturnType<typeof setTimeout> | undefined;
  private busyCount = 0;

  private readonly edits = new SerialChain();
  private readonly saves = new SerialChain();
  private readonly listeners = new Set<() => void>();
  private readonly requestDraft: DebouncedDraft<RequestDoc>;
  private readonly variablesDraft: DebouncedDraft<VariablesDraft>;
  private readonly jobPoller: JobPoller;
  private readonly changePoller: ChangePoller;
  private readonly autoShare: AutoShare;

  constructor(
    readonly transport: Transport,
    readonly host: Host,
  ) {
    const draftHooks = {
      chain: this.saves,
      changed: () => this.emit(),
      failed: (error: unknown) => this.showNotice(errorMessage(error)),
    };
    this.requestDraft = new DebouncedDraft<RequestDoc>({
      ...draftHooks,
      save: async (request) => {
        await this.edit('update_request', { id: request.id, patch: request });
      },
    });
    this.variablesDraft = new DebouncedDraft<VariablesDraft>({
      ...draftHooks,
      save: async ({ scope, values }) => {
        if (scope === GLOBALS_SCOPE) await this.edit('update_workspace', { globals: values });
        else await this.edit('update_environment', { id: scope, patch: { values } });
      },
    });
    this.jobPoller = new JobPoller(transport, {
      update: (job) => {
        this.job = job;
        this.emit();
      },
      finished: (job) => void this.finishJob(job),
      failed: (error) => {
        this.jobId = '';
        this.showNotice(errorMessage(error));
      },
    });
    this.changePoller = new ChangePoller(transport, {
      generation: () => this.state?.generation ?? null,
      editing: () => this.editing(),
      reload: (force) => this.reload(force),
      failed: (error) => this.showNotice(errorMessage(error)),
    });
    this.autoShare = new AutoShare({
      editing: () => this.editing(),
      lastEditAt: () => Math.max(this.requestDraft.lastEditAt, this.variablesDraft.lastEditAt),
      share: () => this.shareNow(),
    });
    this.view = this.snapshot();
  }

  /**
   * Adds a listener for view changes. `seen` is the view the caller last drew: when the view has
   * moved on since (start-up can finish before a screen subscribes), the listener runs at once,
   * so no update is lost between drawing and subscribing.
   */
  subscribe(listener: () => void, seen?: ClientView): () => void {
    this.listeners.add(listener);
    if (seen !== undefined && seen !== this.view) listener();
    return () => this.listeners.delete(listener);
  }

  dispose(): void {
    this.changePoller.stop();
    this.jobPoller.stop();
    this.autoShare.setEnabled(false);
    this.requestDraft.dispose();
    this.variablesDraft.dispose();
    clearTimeout(this.noticeTimer);
  }

  // ---- start-up and state ---------------------------------------------------------------

  async start(): Promise<void> {
    this.phase = 'loading';
    this.emit();
    try {
      const state = await loadInitialState(this.transport);
      this.applyState(state, true);
      this.selectRequestNow(state.workspace.requests?.[0]?.id ?? '');
      this.phase = 'ready';
      this.changePoller.start();
    } catch (error) {
      this.phase = 'failed';
      this.loadError = errorMessage(error);
    }
    this.emit();
  }

  /** Keeps the typed access key for this tab and starts over with it. */
  connect(token: string): void {
    this.host.session.setItem(TOKEN_KEY, token);
    this.host.reload();
  }

  async reload(force = false): Promise<void> {
    this.applyState(await this.transport.call<AppState>('get_state'), force);
  }

  /**
   * Takes a state object from the core. Answers can arrive out of order (polling runs beside
   * actions), so an older one than shown is dropped unless `force` is set.
   */
  applyState(state: AppState, force = false): void {
    if (!state || typeof state !== 'object' || !state.workspace) return;
    if (!force && this.state && state.generation < this.state.generation) return;
    this.state = state;
    const requests = state.workspace.requests ?? [];
    if (this.selectedId && !requests.some((r) => r.id === this.selectedId)) {
      this.selectedId = requests[0]?.id ?? '';
      this.setResponse(null);
    }
    if (this.environmentId && !(state.workspace.environments ?? []).some((e) => e.id === this.environmentId)) {
      this.environmentId = '';
    }
    this.refreshDraft(force);
    this.refreshVariables(force);
    this.emit();
  }

  private refreshDraft(force: boolean): void {
    const state = this.state;
    if (!state) return;
    const source = state.workspace.requests?.find((r) => r.id === this.selectedId) ?? null;
    const current = this.requestDraft.value;
    // An edit of a request that no longer exists cannot be saved; it goes with its request.
    const orphaned = current !== null && !state.workspace.requests?.some((r) => r.id === current.id);
    const stale = current?.id !== this.selectedId || state.revision !== this.draftRevision;
    if (!force && !orphaned && !stale) return;
    if (this.requestDraft.reset(source ? structuredClone(source) : null, force || orphaned)) {
      this.draftRevision = state.revision;
    }
  }

  private refreshVariables(force: boolean): void {
    const draft = this.variablesDraft.value;
    if (!draft || !this.state) return;
    const workspace = this.state.workspace;
    if (draft.scope !== GLOBALS_SCOPE && !workspace.environments?.some((e) => e.id === draft.scope)) {
      this.variablesDraft.reset({ scope: GLOBALS_SCOPE, values: structuredClone(workspace.globals ?? []) }, true);
      return;
    }
    this.variablesDraft.reset({ scope: draft.scope, values: this.scopeValues(draft.scope) }, force);
  }

  private scopeValues(scope: string): Pair[] {
    const workspace = this.state?.workspace;
    if (!workspace) return [];
    const values = scope === GLOBALS_SCOPE ? workspace.globals : workspace.environments?.find((e) => e.id === scope)?.values;
    return structuredClone(values ?? []);
  }

  private editing(): boolean {
    return this.requestDraft.busy || this.variablesDraft.busy;
  }

  // ---- edits ------------------------------------------------------------------------------

  /** Sends one edit command after every earlier one, guarded by the latest revision. */
  edit(type: string, args?: Params, guarded = true): Promise<AppState> {
    return this.edits.run(async () => {
      const params: Params = { command: args === undefined ? { type } : { type, args } };
      if (guarded && this.state) params.expectedRevision = this.state.revision;
      const state = await this.transport.call<AppState>('dispatch', params);
      this.applyState(state);
      return state;
    });
  }

  /** Writes every pending edit to the core; settles when all queued edits were applied. */
  async flush(): Promise<void> {
    await Promise.all([this.requestDraft.flush(), this.variablesDraft.flush()]);
    await this.edits.idle();
  }

  changeRequest(patch: Partial<RequestDoc>): void {
    const current = this.requestDraft.value;
    if (!current) return;
    this.requestDraft.change({ ...current, ...patch });
  }

  /** The notice offers to re-read when it tells of a refused or outdated edit. */
  noticeOffersReload(): boolean {
    return this.notice.includes('다른 편집') || this.notice.includes('새로 읽어');
  }

  /** Drops what is being typed in favour of the core's current version. */
  async reloadDiscardingEdits(): Promise<void> {
    if (!this.host.confirm(MESSAGES.reloadQuestion)) return;
    this.requestDraft.drop();
    this.variablesDraft.drop();
    this.notice = '';
    await this.perform(() => this.reload(true), false);
  }

  // ---- running actions ------------------------------------------------------------------

  /** Runs a control's action: flushes edits first, shows any error as the notice. */
  private async perform<T>(action: () => Promise<T>, flushFirst = true): Promise<T | undefined> {
    this.busyCount++;
    this.emit();
    try {
      if (flushFirst) await this.flush();
      return await action();
    } catch (error) {
      this.showNotice(errorMessage(error));
      return undefined;
    } finally {
      this.busyCount--;
      this.emit();
    }
  }

  showNotice(message: string, kind: ClientView['noticeKind'] = 'error'): void {
    clearTimeout(this.noticeTimer);
    this.notice = message;
    this.noticeKind = kind;
    if (kind === 'success' && message) this.noticeTimer = setTimeout(() => this.closeNotice(), SUCCESS_NOTICE_MS);
    this.emit();
  }

  /** A notice telling that an action went through; it clears itself after a few seconds. */
  showSuccess(message: string): void {
    this.showNotice(message, 'success');
  }

  closeNotice(): void {
    this.showNotice('');
  }

  openDialog(dialog: DialogName): void {
    if (this.dialog === 'quit') return;
    this.dialog = dialog;
    if (dialog === 'variables' && !this.variablesDraft.value) {
      this.variablesDraft.reset({ scope: GLOBALS_SCOPE, values: this.scopeValues(GLOBALS_SCOPE) }, true);
    }
    this.emit();
  }

  closeDialog(): void {
    // The shell waits for an answer to its quit question; closing it any way means cancel.
    if (this.dialog === 'quit') {
      void this.answerQuit('cancel');
      return;
    }
    this.dialog = null;
    this.emit();
  }

  setEnvironment(id: string): void {
    this.environmentId = id;
    this.emit();
  }

  /** Opens a request with its own last response (from the history), if it has one. */
  selectRequest(id: string): Promise<void> {
    return this.perform(async () => {
      const ownShown = id === this.selectedId && this.response !== null && !this.responseFromHistory;
      this.selectRequestNow(id);
      const last = this.state?.history?.find((entry) => entry.requestId === id);
      if (ownShown || !last || this.jobId) return;
      const response = await this.transport.call<ResultDoc>('get_response', { id: last.id });
      // Another request or a run may have taken the panel while the answer was on its way.
      if (this.selectedId === id && !this.jobId && !this.response) this.setResponse(response);
    }).then(() => undefined);
  }

  private selectRequestNow(id: string): void {
    if (id !== this.selectedId || this.responseFromHistory) this.setResponse(null);
    this.selectedId = id;
    this.refreshDraft(false);
    this.emit();
  }

  /** A workspace folder: the shell's picker on the desktop, a typed path in the browser. */
  async chooseFolder(): Promise<string> {
    if (this.transport.desktop) return (await this.transport.call<string>('pick_directory')) ?? '';
    return ((await this.host.prompt(MESSAGES.folderPrompt)) ?? '').trim();
  }

  private confirmDiscard(): boolean {
    return !this.state?.dirty || this.host.confirm(MESSAGES.discardQuestion);
  }

  private requests(): RequestDoc[] {
    return this.state?.workspace.requests ?? [];
  }

  save(): Promise<void> {
    return this.run(async () => {
      const directory = this.state?.directory || (await this.chooseFolder());
      if (!directory) return;
      this.applyState(await this.transport.call<AppState>('save_workspace', { directory }));
      this.showSuccess(MESSAGES.saved);
    });
  }

  openWorkspace(): Promise<void> {
    return this.run(async () => {
      if (!this.confirmDiscard()) return;
      const directory = await this.chooseFolder();
      if (!directory) return;
      this.replaceWorkspace(await this.transport.call<AppState>('open_workspace', { directory, discardChanges: true }));
    });
  }

  newWorkspace(): Promise<void> {
    return this.run(async () => {
      if (!this.confirmDiscard()) return;
      this.replaceWorkspace(await this.transport.call<AppState>('new_workspace', { name: NEW_WORKSPACE_NAME, discardChanges: true }));
    });
  }

  private replaceWorkspace(state: AppState): void {
    this.applyState(state);
    this.environmentId = '';
    this.selectRequestNow(state.workspace.requests?.[0]?.id ?? '');
  }

  newRequest(folderId: string | null = null): Promise<void> {
    return this.run(async () => {
      const id = newId();
      const order = this.requests().length;
      await this.edit('add_request', { request: { id, name: NEW_REQUEST_NAME, folderId, order } });
      this.selectRequestNow(id);
    });
  }

  duplicateRequest(): Promise<void> {
    return this.run(async () => {
      const state = await this.edit('duplicate_request', { id: this.selectedId });
      const requests = state.workspace.requests ?? [];
      this.selectRequestNow(requests[requests.length - 1]?.id ?? '');
    });
  }

  deleteRequest(): Promise<void> {
    return this.run(async () => {
      if (!this.host.confirm(MESSAGES.deleteQuestion)) return;
      await this.edit('remove_request', { id: this.selectedId });
    });
  }

  addFolder(): Promise<void> {
    return this.run(async () => {
      const name = await this.host.prompt(MESSAGES.folderName, '새 폴더');
      if (name === null || !name.trim()) return;
      await this.edit('add_folder', { folder: { name } });
    });
  }

  undo(): Promise<void> {
    return this.run(async () => void (await this.edit('undo', undefined, false)));
  }

  redo(): Promise<void> {
    return this.run(async () => void (await this.edit('redo', undefined, false)));
  }

  renameWorkspace(name: string): Promise<void> {
    return this.run(async () => {
      if (!this.state || name === this.state.workspace.name) return;
      await this.edit('update_workspace', { name });
    });
  }

  setScriptsEnabled(enabled: boolean): Promise<void> {
    return this.run(async () => void (await this.edit('update_workspace', { scriptsEnabled: enabled })));
  }

  private run(action: () => Promise<void>): Promise<void> {
    return this.perform(action).then(() => undefined);
  }

  // ---- jobs -------------------------------------------------------------------------------

  send(): Promise<void> {
    return this.run(async () => {
      const request = this.requestDraft.value;
      if (!request) return;
      const started = await this.transport.call<{ id: string }>('start_request', {
        requestId: request.id,
        environmentId: this.environmentId,
      });
      this.trackJob(started.id, 'request', 1);
    });
  }

  runCollection(environmentId: string, iterations: number, stopOnFailure: boolean): Promise<void> {
    return this.run(async () => {
      const started = await this.transport.call<{ id: string }>('start_collection', {
        environmentId,
        iterations,
        stopOnFailure,
      });
      this.trackJob(started.id, 'collection', this.requests().length * iterations);
    });
  }

  cancelJob(): Promise<void> {
    const id = this.jobId;
    return this.perform(async () => {
      if (id) await this.transport.call('cancel_job', { id });
    }, false).then(() => undefined);
  }

  private trackJob(id: string, kind: string, total: number): void {
    this.jobId = id;
    this.job = { id, kind, status: 'running', completed: 0, total, results: [], events: [], logs: [], error: '' };
    this.setResponse(null);
    this.jobPoller.start(id);
    this.emit();
  }

  private async finishJob(job: JobView): Promise<void> {
    this.jobId = '';
    this.job = job;
    this.emit();
    try {
      await this.reload();
      const results = job.results ?? [];
      const last = results[results.length - 1];
      if (last) {
        this.setResponse(last);
        this.setResponse(await this.transport.call<ResultDoc>('get_response', { id: last.id }));
      }
    } catch (error) {
      this.showNotice(errorMessage(error));
    }
    if (job.error) this.showNotice(job.error);
    this.emit();
  }

  /** Shows a response kept in the history, marked as that run's. */
  showHistoryEntry(id: string): Promise<void> {
    return this.perform(async () => {
      const response = await this.transport.call<ResultDoc>('get_response', { id });
      this.setResponse(response, this.state?.history?.find((entry) => entry.id === id) ?? null);
    }, false).then(() => undefined);
  }

  private setResponse(response: ResultDoc | null, fromHistory: HistorySummary | null = null): void {
    this.response = response;
    this.responseFromHistory = response ? fromHistory : null;
  }

  sendSocketMessage(message: string): Promise<boolean> {
    const id = this.jobId;
    return this.perform(async () => {
      await this.transport.call('send_socket', { id, message });
      return true;
    }, false).then((sent) => sent === true);
  }

  copyResponse(): Promise<void> {
    const text = this.response?.body ?? '';
    return this.perform(async () => {
      if (this.transport.desktop) await this.transport.call('copy_text', { text });
      else await this.host.copyText(text);
    }, false).then(() => undefined);
  }

  /** Copies the open request as a curl command, with every secret left as its reference. */
  copyCurl(): Promise<void> {
    return this.perform(async () => {
      const request = this.requestDraft.value;
      if (!request || !this.state) return;
      const text = curlCommand(request, {
        workspace: this.state.workspace,
        environmentId: this.environmentId,
        secretNames: this.state.secretNames ?? [],
      });
      if (this.transport.desktop) await this.transport.call('copy_text', { text });
      else await this.host.copyText(text);
      this.showSuccess(MESSAGES.curlCopied);
    }, false).then(() => undefined);
  }

  // ---- variables and secrets --------------------------------------------------------------

  selectVariablesScope(scope: string): Promise<void> {
    return this.run(async () => {
      this.variablesDraft.reset({ scope, values: this.scopeValues(scope) }, true);
    });
  }

  changeVariables(values: Pair[]): void {
    const draft = this.variablesDraft.value;
    if (draft) this.variablesDraft.change({ scope: draft.scope, values });
  }

  addEnvironment(): Promise<void> {
    return this.run(async () => {
      const name = await this.host.prompt(MESSAGES.environmentName, '개발');
      if (name === null || !name.trim()) return;
      const state = await this.edit('add_environment', { environment: { name } });
      const environments = state.workspace.environments ?? [];
      const added = environments[environments.length - 1];
      if (added) this.variablesDraft.reset({ scope: added.id, values: this.scopeValues(added.id) }, true);
    });
  }

  removeEnvironment(id: string): Promise<void> {
    return this.run(async () => {
      if (!this.host.confirm(MESSAGES.environmentDeleteQuestion)) return;
      await this.edit('remove_environment', { id });
    });
  }

  setSecret(scope: string, key: string, value: string): Promise<boolean> {
    return this.perform(async () => {
      this.applyState(await this.transport.call<AppState>('set_secret', { scope, key, value }));
      this.showSuccess(MESSAGES.secretStored);
      return true;
    }).then((done) => done === true);
  }

  // ---- files, documents, mock, import and export ------------------------------------------

  /** A file chosen by the user: the shell's picker on the desktop, a file input in the browser. */
  pickImportFile(): Promise<PickedFile | null> {
    return this.perform(async () => {
      if (this.transport.desktop) return await this.transport.call<PickedFile | null>('pick_import');
      return await this.host.pickTextFile(IMPORT_FILE_TYPES);
    }, false).then((file) => file ?? null);
  }

  importProto(): Promise<void> {
    return this.run(async () => {
      const file = this.transport.desktop
        ? await this.transport.call<PickedFile | null>('pick_import')
        : await this.host.pickTextFile('.proto');
      if (!file) return;
      await this.transport.call('import_proto', { name: file.name, content: file.text });
      this.showSuccess(MESSAGES.protoImported);
      await this.reload();
    });
  }

  exportDocs(): Promise<unknown> {
    return this.perform(async () => {
      const directory = await this.chooseFolder();
      if (!directory) return undefined;
      const report = await this.transport.call('export_docs', { directory });
      this.showSuccess(MESSAGES.docsExported);
      await this.reload();
      return report;
    });
  }

  startMock(port: number): Promise<string> {
    return this.perform(async () => {
      const answer = await this.transport.call<{ url: string }>('start_mock', { port });
      await this.reload();
      return answer.url;
    }).then((url) => url ?? '');
  }

  stopMock(): Promise<void> {
    return this.run(async () => this.applyState(await this.transport.call<AppState>('stop_mock')));
  }

  exportPostmanCollection(): Promise<ConversionReport | undefined> {
    return this.perform(async () => {
      if (!this.state) return undefined;
      // The converters load on first use, so they never weigh on the first paint.
      const { exportPostman } = await import('../convert');
      const result = exportPostman(this.state.workspace);
      const name = 'postman-collection.json';
      const content = JSON.stringify(result.collection, null, 2);
      if (this.transport.desktop) await this.transport.call('write_export', { name, content });
      else this.host.download(name, content);
      await this.reload();
      return result.report;
    });
  }

  /** Hands a converted import to the core: environments alone, or a whole workspace. */
  importConverted(result: ConversionResult): Promise<boolean> {
    return this.perform(async () => {
      const { workspace, secrets, source, report } = result;
      if ((workspace.requests ?? []).length === 0 && (workspace.environments ?? []).length > 0) {
        const answer = await this.transport.call<AppState & { importedEnvironmentIds?: string[] }>('import_environments', {
          environments: workspace.environments,
          secrets,
          source,
        });
        this.applyState(answer);
        this.environmentId = answer.importedEnvironmentIds?.[0] ?? '';
      } else {
        if (!this.confirmDiscard()) return false;
        this.replaceWorkspace(
          await this.transport.call<AppState>('import_workspace', { workspace, report, secrets, source, discardChanges: true }),
        );
      }
      this.dialog = null;
      this.showSuccess(MESSAGES.imported);
      return true;
    }).then((done) => done === true);
  }

  // ---- git --------------------------------------------------------------------------------

  author(): { name: string; email: string } {
    return { name: this.host.local.getItem(AUTHOR_KEY) ?? '', email: this.host.local.getItem(EMAIL_KEY) ?? '' };
  }

  /**
   * git_clone, git_init, git_sync, git_status, git_resolve and git_abort from the git dialog;
   * true when the core carried the action out.
   */
  git(method: string, form: GitForm, fields: Params = {}): Promise<boolean> {
    return this.perform(async () => {
      this.host.local.setItem(AUTHOR_KEY, form.authorName);
      this.host.local.setItem(EMAIL_KEY, form.authorEmail);
      if (method === 'git_clone') {
        fields = { ...fields, discardChanges: this.state?.dirty ? this.host.confirm(MESSAGES.cloneQuestion) : false };
      }
      const state = await this.transport.call<AppState>(method, {
        directory: form.directory,
        url: form.url,
        authorName: form.authorName,
        authorEmail: form.authorEmail,
        ...fields,
      });
      this.applyState(state);
      if (state.git?.reason) this.showNotice(state.git.reason);
      return true;
    }).then((done) => done === true);
  }

  setGitCredentials(url: string, username: string, password: string): Promise<boolean> {
    return this.perform(async () => {
      await this.transport.call('set_git_credentials', { url, username, password });
      return true;
    }, false).then((done) => done === true);
  }

  readConflict(path: string): Promise<string | null> {
    return this.perform(async () => {
      const answer = await this.transport.call<{ content: string }>('read_conflict', { path });
      return answer.content;
    }, false).then((content) => content ?? null);
  }

  setAutoShare(on: boolean): void {
    this.autoShare.setEnabled(on);
    this.emit();
  }

  private async shareNow(): Promise<void> {
    try {
      await this.flush();
      const { name, email } = this.author();
      const answer = await this.transport.call<AppState>('git_sync', {
        directory: this.state?.directory ?? '',
        authorName: name,
        authorEmail: email,
      });
      if (this.editing() && answer.revision !== this.state?.revision) {
        this.setAutoShare(false);
        this.showNotice(MESSAGES.shareArrived);
        return;
      }
      this.applyState(answer);
      if ((answer.git?.conflicts ?? []).length > 0) {
        this.setAutoShare(false);
        this.showNotice(MESSAGES.shareConflict);
      }
    } catch (error) {
      this.setAutoShare(false);
      this.showNotice(errorMessage(error));
    }
  }

  // ---- desktop shell hooks ----------------------------------------------------------------

  /** The shell asks how to close with unsaved work. */
  chooseClose(id: string): void {
    this.quitId = id;
    this.dialog = 'quit';
    this.emit();
  }

  answerQuit(choice: QuitChoice): Promise<void> {
    const id = this.quitId;
    this.quitId = '';
    this.dialog = null;
    this.emit();
    return this.perform(async () => void (await this.transport.call('__quit_choice', { id, choice })), false).then(() => undefined);
  }

  /** The MCP client settings for the help dialog, or null when none can be built. */
  async mcpConfig(): Promise<string | null> {
    if (!this.transport.desktop) return webMcpConfig(this.host.origin);
    try {
      const status = await this.transport.call<{ executable?: string }>('__zint_status');
      return desktopMcpConfig(status?.executable ?? '');
    } catch {
      return null;
    }
  }

  // ---- view -------------------------------------------------------------------------------

  private snapshot(): ClientView {
    return {
      phase: this.phase,
      loadError: this.loadError,
      state: this.state,
      selectedId: this.selectedId,
      draft: this.requestDraft.value,
      pending: this.editing(),
      jobId: this.jobId,
      job: this.job,
      response: this.response,
      responseFromHistory: this.responseFromHistory,
      environmentId: this.environmentId,
      dialog: this.dialog,
      quitId: this.quitId,
      notice: this.notice,
      noticeKind: this.noticeKind,
      busy: this.busyCount > 0,
      autoShare: this.autoShare.enabled,
      variables: this.variablesDraft.value,
    };
  }

  private emit(): void {
    this.view = this.snapshot();
    for (const listener of this.listeners) listener();
  }
}
