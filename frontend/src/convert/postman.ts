// Postman collections (v2.0 and v2.1) and Postman environments. Items are walked depth-first
// with the auth, variables and scripts that folders hand down to their requests.

import type { Auth, Body, Example, Pair, Workspace } from '../core/types';
import { newId } from '../core/ids';
import {
  asObject,
  Conversion,
  emptyWorkspace,
  headerLines,
  HTTP_METHODS,
  isObject,
  mergePairs,
  newRequest,
  readList,
  readName,
  readPairs,
  splitUrl,
  text,
} from './context';
import { ConversionError, type Json, type JsonObject } from './types';

const MAX_DEPTH = 50;
const MAX_ITEMS = 2000;
const KNOWN_SCHEMAS = ['collection/v2.0.0', 'collection/v2.1.0'];

export const POSTMAN_ISSUE = {
  version: '검증 대상은 Postman Collection v2.1 형식입니다. 다른 버전은 지원되는 필드만 변환했습니다.',
  noRequest: '요청이 없는 항목을 생략했습니다.',
  method: '지원하지 않는 HTTP 메서드의 요청을 생략했습니다.',
  body: '지원하지 않는 본문 형식은 적용하지 않았습니다. 파일과 multipart 원본은 개인 원본에 보관했습니다.',
  auth: '지원하지 않는 인증 형식은 적용하지 않았습니다. 개인 원본을 확인하고 인증을 다시 설정하세요.',
  event: '알 수 없는 스크립트 이벤트는 개인 원본에 보관했습니다.',
} as const;

interface Inherited {
  auth: Json | undefined;
  variables: Pair[];
  preRequest: string;
  tests: string;
  folderId: string | null;
}

class PostmanWalk {
  private items = 0;
  private order = 0;

  constructor(
    private readonly conv: Conversion,
    private readonly workspace: Workspace,
  ) {}

  walk(list: Json[], inherited: Inherited, depth: number, path: string): void {
    if (depth > MAX_DEPTH) throw new ConversionError('컬렉션 폴더 계층이 너무 깊습니다.');
    list.forEach((item, index) => {
      const at = `${path}[${index}]`;
      if (!isObject(item) || ++this.items > MAX_ITEMS) throw new ConversionError('컬렉션 항목 수나 형식을 확인하세요.');
      const own = this.scopeOf(item, inherited, at);
      if (Array.isArray(item.item)) {
        const id = newId();
        this.workspace.folders.push({
          id,
          name: readName(this.conv, item.name, '가져온 폴더', `${at}/name`),
          parentId: inherited.folderId,
        });
        this.walk(item.item, { ...own, folderId: id }, depth + 1, `${at}/item`);
      } else this.request(item, own, at);
    });
  }

  /** What an item passes on: its auth over the inherited one, merged variables, joined scripts. */
  private scopeOf(item: JsonObject, inherited: Inherited, path: string): Inherited {
    const scripts = this.events(item.event, path);
    const join = (a: string, b: string) => (a && b ? `${a}\n${b}` : a || b);
    return {
      auth: item.auth ?? inherited.auth,
      variables: mergePairs(inherited.variables, readPairs(this.conv, item.variable, '변수', `${path}/variable`)),
      preRequest: join(inherited.preRequest, scripts.preRequest),
      tests: join(inherited.tests, scripts.tests),
      folderId: inherited.folderId,
    };
  }

  events(value: unknown, path: string): { preRequest: string; tests: string } {
    const out = { preRequest: '', tests: '' };
    readList(value, '이벤트').forEach((event, index) => {
      const e = asObject(event);
      if (e.disabled === true) return;
      const exec = asObject(e.script).exec;
      const code = Array.isArray(exec) ? exec.map(text).join('\n') : text(exec);
      const target = e.listen === 'prerequest' ? 'preRequest' : e.listen === 'test' ? 'tests' : null;
      if (!target) return this.conv.issue(`${path}/event[${index}]`, POSTMAN_ISSUE.event);
      out[target] = out[target] ? `${out[target]}\n${code}` : code;
    });
    return out;
  }

  private request(item: JsonObject, scope: Inherited, path: string): void {
    const raw = typeof item.request === 'string' ? { url: item.request } : item.request;
    if (!isObject(raw)) return this.conv.issue(path, POSTMAN_ISSUE.noRequest);
    const method = (text(raw.method) || 'GET').toUpperCase();
    if (!HTTP_METHODS.includes(method)) return this.conv.issue(path, POSTMAN_ISSUE.method);
    const url = this.url(raw.url, path);
    const headers =
      typeof raw.header === 'string'
        ? headerLines(this.conv, raw.header, `${path}/request/header`)
        : readPairs(this.conv, raw.header, '헤더', `${path}/request/header`);
    const description = isObject(raw.description)
      ? text(raw.description.content)
      : text(raw.description) || descriptionText(item.description);
    this.workspace.requests.push(
      newRequest({
        name: readName(this.conv, item.name, '가져온 요청', `${path}/name`),
        folderId: scope.folderId,
        order: this.order++,
        method,
        url: url.url,
        query: url.query,
        headers,
        variables: mergePairs(scope.variables, url.pathVariables),
        body: this.body(raw.body, `${path}/request/body`),
        auth: this.auth(raw.auth ?? scope.auth, `${path}/request/auth`),
        settings: { timeout: 30000, followRedirects: true },
        description,
        scripts: { preRequest: scope.preRequest, tests: scope.tests },
        examples: this.examples(item.response, path),
      }),
    );
  }

  private url(value: unknown, path: string): { url: string; query: Pair[]; pathVariables: Pair[] } {
    if (!isObject(value)) return { ...splitUrl(text(value)), pathVariables: [] };
    let address = text(value.raw);
    if (!address) {
      const host = Array.isArray(value.host) ? value.host.map(text).join('.') : text(value.host);
      const port = value.port !== undefined ? `:${String(value.port)}` : '';
      const segments = Array.isArray(value.path) ? value.path.map(segmentText).join('/') : text(value.path);
      address = `${text(value.protocol) || 'https'}://${host}${port}${segments ? `/${segments.replace(/^\//, '')}` : ''}`;
    }
    const split = splitUrl(address);
    const query = readPairs(this.conv, value.query, '쿼리', `${path}/request/url/query`);
    const pathVariables = readPairs(this.conv, value.variable, '경로 변수', `${path}/request/url/variable`);
    const names = new Set(pathVariables.map((p) => p.key));
    const url = split.url.replace(/\/:([A-Za-z0-9_.-]+)(?=[/?#]|$)/g, (whole, name: string) => (names.has(name) ? `/{{${name}}}` : whole));
    return { url, query: query.length > 0 ? query : split.query, pathVariables };
  }

  private body(value: unknown, path: string): Body {
    const body: Body = { mode: 'none', text: '', query: '', variables: '{}', fields: [] };
    if (!isObject(value) || value.disabled === true || !value.mode) return body;
    switch (value.mode) {
      case 'raw': {
        const language = asObject(asObject(asObject(value.options).raw)).language;
        return { ...body, mode: language === 'json' ? 'json' : 'text', text: text(value.raw) };
      }
      case 'urlencoded':
        return { ...body, mode: 'urlencoded', fields: readPairs(this.conv, value.urlencoded, '본문 필드', path) };
      case 'graphql': {
        const graphql = asObject(value.graphql);
        const variables = graphql.variables;
        return {
          ...body,
          mode: 'graphql',
          query: text(graphql.query),
          variables: isObject(variables) ? JSON.stringify(variables) : typeof variables === 'string' && variables ? variables : '{}',
        };
      }
      default:
        this.conv.issue(path, POSTMAN_ISSUE.body);
        return body;
    }
  }

  private auth(value: unknown, path: string): Auth {
    if (!isObject(value) || !value.type || value.type === 'noauth') return { type: 'none' };
    const entries = authEntries(value[value.type as string]);
    switch (value.type) {
      case 'bearer':
        return { type: 'bearer', token: entries.token ?? '' };
      case 'basic':
        return { type: 'basic', username: entries.username ?? '', password: entries.password ?? '' };
      case 'apikey':
        return {
          type: 'apiKey',
          key: entries.key || 'X-API-Key',
          value: entries.value ?? '',
          in: entries.in === 'query' ? 'query' : 'header',
        };
      default:
        this.conv.issue(path, POSTMAN_ISSUE.auth);
        return { type: 'none' };
    }
  }

  private examples(value: unknown, path: string): Example[] {
    if (!Array.isArray(value)) return [];
    return value.slice(0, 10).map((response, index): Example => {
      const r = asObject(response);
      const headers = readPairs(this.conv, Array.isArray(r.header) ? r.header : [], '응답 헤더', `${path}/response[${index}]/header`);
      const contentType = headers.find((h) => h.key.toLowerCase() === 'content-type')?.value || 'text/plain';
      return {
        name: readName(this.conv, r.name, `예시 ${index + 1}`, `${path}/response[${index}]/name`),
        status: r.code !== undefined && r.code !== null ? String(r.code) : 'default',
        contentType,
        body: typeof r.body === 'string' ? r.body : '',
      };
    });
  }
}

function segmentText(segment: Json): string {
  return isObject(segment) ? text(segment.value) : text(segment);
}

function descriptionText(value: unknown): string {
  return isObject(value) ? text(value.content) : text(value);
}

/** Postman keeps auth details as a list of {key, value} entries (v2.1) or an object (v2.0). */
function authEntries(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (Array.isArray(value)) {
    for (const entry of value) if (isObject(entry) && typeof entry.key === 'string') out[entry.key] = valueText(entry.value);
  } else if (isObject(value)) {
    for (const [key, entry] of Object.entries(value)) out[key] = valueText(entry);
  }
  return out;
}

function valueText(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' || typeof value === 'boolean' ? String(value) : '';
}

export function convertPostman(conv: Conversion, doc: JsonObject, displayName: string): Workspace {
  const collection = isObject(doc.collection) ? doc.collection : doc;
  if (!isObject(collection.info) || !Array.isArray(collection.item))
    throw new ConversionError('Postman 컬렉션의 info와 item을 확인하세요.');
  const info = collection.info;
  const workspace = emptyWorkspace(readName(conv, info.name, displayName.trim() || '가져온 컬렉션', 'info/name'));
  workspace.globals = readPairs(conv, collection.variable, '컬렉션 변수', 'variable');
  const schema = text(info.schema);
  if (!KNOWN_SCHEMAS.some((known) => schema.includes(known))) conv.issue('info/schema', POSTMAN_ISSUE.version);
  const walk = new PostmanWalk(conv, workspace);
  const top = walk.events(collection.event, '');
  walk.walk(
    collection.item,
    { auth: collection.auth, variables: [], preRequest: top.preRequest, tests: top.tests, folderId: null },
    1,
    'item',
  );
  if (isObject(doc.environment) && Array.isArray(doc.environment.values)) {
    workspace.environments.push(environmentOf(conv, doc.environment, '가져온 환경'));
  }
  return workspace;
}

function environmentOf(conv: Conversion, doc: JsonObject, fallback: string): Workspace['environments'][number] {
  return { id: newId(), name: readName(conv, doc.name, fallback, 'name'), values: readPairs(conv, doc.values, '환경 변수', 'values') };
}

export function convertPostmanEnvironment(conv: Conversion, doc: JsonObject, displayName: string): Workspace {
  const environment = environmentOf(conv, doc, '가져온 환경');
  const workspace = emptyWorkspace(readName(conv, doc.name, displayName.trim() || '가져온 환경', 'name'));
  workspace.environments.push(environment);
  return workspace;
}
