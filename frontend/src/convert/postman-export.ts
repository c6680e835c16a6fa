// The open workspace as a Postman collection (format v2.1) with one Postman environment per
// workspace environment. The export holds references only: every value the import would move
// to the vault is replaced by its {{name}} reference and the value itself is dropped.

import type { Auth, Body, Pair, RequestDoc, Workspace } from '../core/types';
import { Conversion, encodeKeepingReferences } from './context';
import { precheckWorkspace } from './precheck';
import { separateSecrets } from './secrets';
import { ConversionError, type JsonObject, type PostmanExport } from './types';

export const POSTMAN_SCHEMA = 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json';
const MAX_FOLDER_DEPTH = 50;

export const EXPORT_ISSUE = {
  protocol: 'HTTP·GraphQL 이외의 프로토콜은 Postman HTTP 컬렉션으로 내보내지 않았습니다.',
  checks: '선언형 검사는 Postman JavaScript로 변환하지 않았습니다.',
  extract: '응답 변수 추출은 Postman JavaScript로 변환하지 않았습니다.',
  settings: '제한 시간과 리다이렉션 설정은 Postman 클라이언트에서 확인하세요.',
  environments: '환경은 컬렉션 안에 합치지 않고 별도 환경 자료로 반환했습니다.',
} as const;

function pairs(list: Pair[] | undefined): JsonObject[] {
  return (list ?? []).map((p) => {
    const pair: JsonObject = { key: p.key, value: p.value ?? '' };
    if (p.enabled === false) pair.disabled = true;
    return pair;
  });
}

function rawUrl(url: string, query: Pair[]): string {
  const enabled = query.filter((p) => p.enabled !== false);
  if (enabled.length === 0) return url;
  const text = enabled.map((p) => `${encodeKeepingReferences(p.key)}=${encodeKeepingReferences(p.value ?? '')}`).join('&');
  return `${url}${url.includes('?') ? '&' : '?'}${text}`;
}

/**
 * The address split into the parts Postman's own URL object carries beside `raw`: its runtime
 * (and newman) reads protocol, host, port and path from them, not from `raw`.
 */
export function urlParts(url: string): JsonObject {
  const parts: JsonObject = {};
  let rest = url.replace(/[?#].*$/s, '');
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//.exec(rest);
  if (scheme) {
    parts.protocol = scheme[1];
    rest = rest.slice(scheme[0].length);
  }
  const slash = rest.indexOf('/');
  let authority = slash < 0 ? rest : rest.slice(0, slash);
  const port = /:(\d+|\{\{[^{}]+\}\})$/.exec(authority);
  if (port) {
    parts.port = port[1];
    authority = authority.slice(0, port.index);
  }
  parts.host = authority ? authority.split('.') : [];
  parts.path = slash < 0 ? [] : rest.slice(slash + 1).split('/');
  return parts;
}

function entries(values: Record<string, string>): JsonObject[] {
  return Object.entries(values).map(([key, value]) => ({ key, value, type: 'string' }));
}

function auth(value: Auth): JsonObject {
  switch (value.type) {
    case 'bearer':
      return { type: 'bearer', bearer: entries({ token: value.token ?? '' }) };
    case 'basic':
      return { type: 'basic', basic: entries({ username: value.username ?? '', password: value.password ?? '' }) };
    case 'apiKey':
    case 'apikey':
    case 'api-key':
      return { type: 'apikey', apikey: entries({ key: value.key ?? '', value: value.value ?? '', in: value.in || 'header' }) };
    default:
      return { type: 'noauth' };
  }
}

function body(value: Body): JsonObject | undefined {
  switch (value.mode) {
    case 'json':
    case 'text':
      return { mode: 'raw', raw: value.text ?? '', options: { raw: { language: value.mode } } };
    case 'urlencoded':
      return { mode: 'urlencoded', urlencoded: pairs(value.fields) };
    case 'graphql':
      return { mode: 'graphql', graphql: { query: value.query ?? '', variables: value.variables ?? '' } };
    default:
      return undefined;
  }
}

class PostmanExporter {
  converted = 0;

  constructor(
    private readonly conv: Conversion,
    private readonly workspace: Workspace,
  ) {}

  items(parentId: string | null, depth: number): JsonObject[] {
    if (depth > MAX_FOLDER_DEPTH) throw new ConversionError('폴더 계층이 너무 깊습니다.');
    const folders = this.workspace.folders
      .filter((f) => (f.parentId || null) === parentId)
      .map((f): JsonObject => ({ name: f.name, item: this.items(f.id, depth + 1) }));
    const requests = this.workspace.requests
      .filter((r) => (r.folderId || null) === parentId)
      .sort((a, b) => (a.order ?? 0) - (b.order ?? 0))
      .flatMap((r) => this.request(r));
    return [...folders, ...requests];
  }

  private request(r: RequestDoc): JsonObject[] {
    const path = `requests/${r.id}`;
    if (r.protocol && r.protocol !== 'http' && r.protocol !== 'graphql') {
      this.conv.issue(path, EXPORT_ISSUE.protocol);
      return [];
    }
    const request: JsonObject = {
      method: r.method,
      header: pairs(r.headers),
      url: { raw: rawUrl(r.url, r.query ?? []), ...urlParts(r.url), query: pairs(r.query) },
      auth: auth(r.auth ?? { type: 'none' }),
    };
    if (r.description) request.description = r.description;
    const exportedBody = body(r.body ?? { mode: 'none' });
    if (exportedBody) request.body = exportedBody;
    const item: JsonObject = { name: r.name, request };
    if ((r.variables ?? []).length > 0) item.variable = pairs(r.variables);
    const events: JsonObject[] = [];
    for (const [listen, script] of [
      ['prerequest', r.scripts?.preRequest],
      ['test', r.scripts?.tests],
    ] as const) {
      if (!script?.trim()) continue;
      events.push({
        listen,
        disabled: this.workspace.scriptsEnabled !== true,
        script: { type: 'text/javascript', exec: script.split('\n') },
      });
    }
    if (events.length > 0) item.event = events;
    item.response = (r.examples ?? []).map((example): JsonObject => {
      const status = example.status ?? '';
      const response: JsonObject = {
        name: example.name ?? '',
        status: status === 'default' ? 'Default' : status,
        header: example.contentType ? [{ key: 'Content-Type', value: example.contentType }] : [],
        body: example.body ?? '',
        originalRequest: structuredClone(request),
      };
      if (/^\d{3}$/.test(status)) response.code = Number(status);
      return response;
    });
    if ((r.tests ?? []).length > 0) this.conv.issue(path, EXPORT_ISSUE.checks);
    if ((r.extract ?? []).length > 0) this.conv.issue(path, EXPORT_ISSUE.extract);
    if (r.settings?.timeout !== 30000 || r.settings?.followRedirects !== true) this.conv.issue(path, EXPORT_ISSUE.settings);
    this.converted++;
    return [item];
  }
}

export function exportPostman(source: Workspace): PostmanExport {
  precheckWorkspace(source);
  const workspace = structuredClone(source);
  // The moved values and their notes stay in a conversion of their own, dropped with it.
  separateSecrets(new Conversion(workspace.name), workspace);
  const conv = new Conversion(workspace.name);
  const exporter = new PostmanExporter(conv, workspace);
  const item = exporter.items(null, 1);
  const environments = workspace.environments.map((env) => ({
    name: env.name,
    values: pairs(env.values),
    _postman_variable_scope: 'environment',
  }));
  if (environments.length > 0) conv.issue('environments', EXPORT_ISSUE.environments);
  return {
    collection: {
      info: { _postman_id: workspace.id, name: workspace.name, schema: POSTMAN_SCHEMA },
      item,
      variable: pairs(workspace.globals),
    },
    environments,
    report: { format: 'postman', sourceName: workspace.name, converted: exporter.converted, issues: conv.issues },
  };
}
