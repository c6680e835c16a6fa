// Shapes of the values the core sends and accepts: the workspace document with its requests,
// the state object, job views and results. The core owns these; the page only reads them and
// sends edited copies back, so every type keeps unknown keys (they must survive a round trip).
// Plain data, no behaviour; safe to share anywhere.

export interface Pair {
  key: string;
  value?: string;
  enabled?: boolean;
  secret?: boolean;
}

export interface Body {
  mode: string;
  text?: string;
  query?: string;
  variables?: string;
  fields?: Pair[];
  [key: string]: unknown;
}

export interface Auth {
  type: string;
  token?: string;
  username?: string;
  password?: string;
  key?: string;
  value?: string;
  in?: string;
  [key: string]: unknown;
}

export interface Check {
  type: string;
  name?: string;
  path?: string;
  enabled?: boolean;
  expected?: unknown;
  value?: unknown;
  [key: string]: unknown;
}

export interface Extraction {
  path: string;
  variable: string;
  enabled?: boolean;
  [key: string]: unknown;
}

export interface Example {
  name?: string;
  status?: string;
  contentType?: string;
  body?: string;
  [key: string]: unknown;
}

export interface RequestDoc {
  id: string;
  name: string;
  folderId?: string | null;
  order?: number;
  method: string;
  protocol?: string;
  url: string;
  query: Pair[];
  headers: Pair[];
  variables: Pair[];
  body: Body;
  auth: Auth;
  settings: { timeout?: number; followRedirects?: boolean; [key: string]: unknown };
  tests: Check[];
  extract: Extraction[];
  examples?: Example[];
  description?: string;
  scripts?: { preRequest?: string; tests?: string; [key: string]: unknown };
  stream?: { maxMessages?: number; durationMs?: number; [key: string]: unknown };
  grpc?: { method?: string; protoFiles?: string[]; [key: string]: unknown };
  [key: string]: unknown;
}

export interface Folder {
  id: string;
  name: string;
  parentId?: string | null;
  [key: string]: unknown;
}

export interface Environment {
  id: string;
  name: string;
  values: Pair[];
  [key: string]: unknown;
}

export interface Workspace {
  schema: number;
  id: string;
  name: string;
  globals: Pair[];
  folders: Folder[];
  requests: RequestDoc[];
  environments: Environment[];
  scriptsEnabled?: boolean;
  [key: string]: unknown;
}

export interface GitChange {
  path: string;
  status: string;
  managed: boolean;
  oldPath?: string;
}

export interface GitStatus {
  repository: boolean;
  branch: string;
  remote: string;
  dirty: boolean;
  ahead: number;
  behind: number;
  conflicts: string[] | null;
  changes: GitChange[] | null;
  managedChanges: GitChange[] | null;
  unmanagedChanges: GitChange[] | null;
  mergeInProgress: boolean;
  ownedMerge: boolean;
  synced: boolean;
  reason?: string;
}

export interface JobSummary {
  id: string;
  kind: string;
  requestId: string;
  status: string;
  completed: number;
  total: number;
  error: string;
}

export interface TestResult {
  name: string;
  passed: boolean;
  expected?: unknown;
  actual?: unknown;
}

export interface HistorySummary {
  id: string;
  requestId: string;
  status: number;
  duration: number;
  startedAt: string;
  error?: string;
  tests?: TestResult[] | null;
}

export interface MockStats {
  requests: number;
  matched: number;
  notFound: number;
  rejected: number;
  routes: number;
  startedAt: string;
}

export interface SecretName {
  workspace: string;
  scope: string;
  key: string;
}

/** The state object that get_state and most actions answer with. */
export interface AppState {
  workspace: Workspace;
  revision: number;
  generation: number;
  dirty: boolean;
  directory: string;
  version: string;
  git: GitStatus | null;
  jobs: JobSummary[] | null;
  history: HistorySummary[] | null;
  mock: MockStats | null;
  secretNames: SecretName[] | null;
  canUndo: boolean;
  canRedo: boolean;
  recoveryError: string;
}

export interface Header {
  key: string;
  value: string;
}

export interface StreamEvent {
  kind: string;
  direction?: string;
  type?: string;
  data?: string;
  encoding?: string;
  id?: string;
  retry?: number;
  at?: string;
}

/** One run's record: an HTTP result, or a stream result converted by the core. */
export interface ResultDoc {
  id: string;
  requestId: string;
  method?: string;
  url?: string;
  protocol?: string;
  status: number;
  statusText?: string;
  headers?: Header[] | null;
  body?: string;
  bodyBase64?: string;
  contentType?: string;
  bytes?: number;
  duration?: number;
  startedAt?: string;
  tests?: TestResult[] | null;
  extracted?: Record<string, string> | null;
  redacted?: boolean;
  error?: string;
  events?: StreamEvent[] | null;
  [key: string]: unknown;
}

export interface ScriptLog {
  level: string;
  message: string;
}

/** The view of a job as get_job answers it. */
export interface JobView {
  id: string;
  kind: string;
  status: string;
  completed: number;
  total: number;
  results: ResultDoc[] | null;
  events: StreamEvent[] | null;
  logs: ScriptLog[] | null;
  error: string;
}

export type DialogName = 'workspace' | 'variables' | 'import' | 'tools' | 'runner' | 'git' | 'help' | 'quit';
