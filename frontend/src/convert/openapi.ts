// OpenAPI 3.0/3.1 and Swagger 2.0 documents into a workspace: one request per operation, in a
// folder per tag, with servers as BASE_URL values, examples built from schemas within a fixed
// budget, and security schemes as references to empty private placeholders. Only local
// references are followed, never external ones, and cycles are cut.

import type { Auth, Body, Example, Pair, RequestDoc, Workspace } from '../core/types';
import { newId } from '../core/ids';
import { asObject, Conversion, emptyWorkspace, HTTP_METHODS, isObject, newRequest, readName, text } from './context';
import { ConversionError, type Json, type JsonObject } from './types';

const MAX_OPERATIONS = 2000;
const MAX_REFERENCE_CHAIN = 40;
const MAX_EXAMPLE_DEPTH = 8;
const MAX_EXAMPLE_STEPS = 10_000;
const MAX_SERVERS = 100;
const MAX_PROPERTIES = 40;
const MAX_RESPONSES = 10;

export const OPENAPI_ISSUE = {
  externalRef: '외부 참조는 가져오거나 실행하지 않았습니다. 원본 자료를 확인하세요.',
  cycle: '순환하거나 너무 깊은 로컬 참조를 생략했습니다.',
  refPath: '로컬 참조 경로를 확인하세요.',
  refTarget: '로컬 참조 대상을 찾지 못했습니다.',
  exampleLimit: '큰 스키마의 예시 생성 범위를 제한했습니다.',
  alternatives: '여러 스키마 대안 중 첫 번째로 예시를 만들었습니다.',
  externalExample: '외부 예시는 가져오지 않았습니다.',
  bodyFromSchema: '본문 예시가 없어 지원되는 스키마 필드로 기본 예시를 만들었습니다.',
  noScheme: '서버 스킴이 없어 HTTPS 기본값을 사용했습니다.',
  relativeServer: '상대 서버 주소는 실행 전에 절대 주소로 확인하세요.',
  noServer: '서버 주소가 없어 BASE_URL을 비워 두었습니다. 실행 전에 입력하세요.',
  trace: '지원하지 않는 TRACE HTTP 메서드의 요청을 생략했습니다.',
  serialization: '복합 파라미터 직렬화 옵션은 실행 전에 확인하세요.',
  pathVariable: '경로 변수의 기본값이 없어 빈 변수로 만들었습니다.',
  multipart: 'multipart 또는 파일 본문은 가져오지 않았습니다.',
  mediaType: '지원하지 않는 요청 미디어 형식은 개인 원본에 보관했습니다.',
  severalMedia: '여러 본문 미디어 형식 중 하나를 선택했습니다.',
  securityAlternatives: '인증 대안 중 첫 번째를 사용했습니다.',
  oauth: 'OAuth/OpenID 발급 흐름은 실행하지 않고 수동 토큰 참조로 바꿨습니다.',
  severalHelpers: '여러 HTTP 인증 헬퍼를 동시에 적용할 수 없어 일부를 생략했습니다.',
  unsupportedScheme: '지원하지 않는 인증 스키마를 적용하지 않았습니다.',
  callbacks: '콜백 작업은 요청으로 자동 실행하거나 변환하지 않았습니다.',
  webhooks: '웹훅 작업은 자동 실행하거나 요청으로 변환하지 않았습니다.',
} as const;

interface Server {
  url: string;
  variables: Pair[];
  description: string;
}

/** A schema or other object after its references were followed, with the chain that led there. */
interface Resolved {
  value: JsonObject;
  chain: string[];
}

function copy<T extends Json>(value: T): T {
  return value === undefined ? value : structuredClone(value);
}

function valueText(value: Json | undefined): string {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : typeof value === 'object' ? JSON.stringify(value) : String(value);
}

function bodyText(value: Json | undefined): string {
  return typeof value === 'string' ? value : JSON.stringify(value ?? null, null, 2);
}

/** application/json; a +json type; form; text; else the first. */
export function chooseMediaType(types: string[]): string | undefined {
  return (
    types.find((t) => t === 'application/json') ??
    types.find((t) => /\+json\b/.test(t)) ??
    types.find((t) => t === 'application/x-www-form-urlencoded') ??
    types.find((t) => t.startsWith('text/')) ??
    types[0]
  );
}

export function placeholderName(scheme: string, part: 'KEY' | 'USERNAME' | 'PASSWORD' | 'TOKEN'): string {
  return `AUTH_${scheme}_${part}`
    .toUpperCase()
    .replace(/[^A-Z0-9_]/g, '_')
    .slice(0, 100);
}

class OpenApiConversion {
  private readonly swagger: boolean;
  private steps = 0;
  private order = 0;
  private operations = 0;
  private readonly tagFolders = new Map<string, string>();
  private readonly issuedLimits = new Set<string>();

  constructor(
    private readonly conv: Conversion,
    private readonly doc: JsonObject,
    private readonly workspace: Workspace,
  ) {
    this.swagger = doc.swagger === '2.0';
  }

  resolve(value: unknown, path: string, chain: string[] = []): Resolved {
    if (!isObject(value)) return { value: {}, chain };
    const ref = value.$ref;
    if (typeof ref !== 'string') return { value, chain };
    if (!ref.startsWith('#/')) {
      this.conv.issue(path, OPENAPI_ISSUE.externalRef);
      return { value: {}, chain };
    }
    if (chain.includes(ref) || chain.length >= MAX_REFERENCE_CHAIN) {
      this.conv.issue(path, OPENAPI_ISSUE.cycle);
      return { value: {}, chain };
    }
    let steps: string[];
    try {
      steps = decodeURIComponent(ref.slice(2))
        .split('/')
        .map((s) => s.replace(/~1/g, '/').replace(/~0/g, '~'));
    } catch {
      this.conv.issue(path, OPENAPI_ISSUE.refPath);
      return { value: {}, chain };
    }
    let target: Json | undefined = this.doc;
    for (const step of steps) {
      target = Array.isArray(target) ? target[Number(step)] : isObject(target) && Object.hasOwn(target, step) ? target[step] : undefined;
      if (target === undefined) {
        this.conv.issue(path, OPENAPI_ISSUE.refTarget);
        return { value: {}, chain };
      }
    }
    const inner = this.resolve(target, path, [...chain, ref]);
    const merged: JsonObject = { ...inner.value, ...value };
    delete merged.$ref;
    return { value: merged, chain: inner.chain };
  }

  example(schema: unknown, path: string, depth = 0, chain: string[] = []): Json {
    if (depth > MAX_EXAMPLE_DEPTH || ++this.steps > MAX_EXAMPLE_STEPS) {
      if (!this.issuedLimits.has(path)) {
        this.issuedLimits.add(path);
        this.conv.issue(path, OPENAPI_ISSUE.exampleLimit);
      }
      return null;
    }
    const { value: s, chain: at } = this.resolve(schema, path, chain);
    if (s.example !== undefined) return copy(s.example);
    if (Array.isArray(s.examples) && s.examples.length > 0) return copy(s.examples[0]);
    if (s.default !== undefined) return copy(s.default);
    if (Array.isArray(s.enum) && s.enum.length > 0) return copy(s.enum[0]);
    if (Array.isArray(s.allOf)) {
      let merged: Json = null;
      for (const part of s.allOf) {
        const value = this.example(part, path, depth + 1, at);
        if (isObject(value)) merged = { ...asObject(merged), ...value };
        else if (merged === null) merged = value;
      }
      return merged;
    }
    const alternatives = Array.isArray(s.oneOf) ? s.oneOf : Array.isArray(s.anyOf) ? s.anyOf : null;
    if (alternatives && alternatives.length > 0) {
      this.conv.issue(path, OPENAPI_ISSUE.alternatives);
      return this.example(alternatives[0], path, depth + 1, at);
    }
    const type = Array.isArray(s.type) ? s.type.find((t) => t !== 'null') : s.type;
    if (type === 'object' || isObject(s.properties)) {
      const out: JsonObject = {};
      const required = Array.isArray(s.required) && s.required.length > 0 ? new Set(s.required) : null;
      const names = Object.keys(asObject(s.properties)).slice(0, MAX_PROPERTIES);
      for (const name of names) {
        if (required && !required.has(name)) continue;
        const property = asObject(s.properties)[name];
        if (this.resolve(property, path, at).value.readOnly === true) continue;
        out[name] = this.example(property, path, depth + 1, at);
      }
      return out;
    }
    if (type === 'array') return [this.example(s.items, path, depth + 1, at)];
    if (type === 'integer' || type === 'number') return 0;
    if (type === 'boolean') return false;
    if (type === 'null') return null;
    return '';
  }

  /** The `example`, else the first entry of `examples`; undefined when there is none. */
  explicitExample(holder: JsonObject, path: string): Json | undefined {
    if (holder.example !== undefined) return holder.example;
    if (!isObject(holder.examples)) return undefined;
    const first = Object.values(holder.examples)[0];
    if (first === undefined) return undefined;
    const entry = this.resolve(first, path).value;
    if (entry.value !== undefined) return entry.value;
    if (entry.externalValue !== undefined) this.conv.issue(path, OPENAPI_ISSUE.externalExample);
    return undefined;
  }

  servers(): Server[] {
    let raw: Json[];
    if (this.swagger) {
      let schemes = Array.isArray(this.doc.schemes) ? this.doc.schemes.map(text) : null;
      if (!schemes) {
        schemes = ['https'];
        this.conv.issue('schemes', OPENAPI_ISSUE.noScheme);
      }
      const host = text(this.doc.host);
      raw = schemes
        .filter((s) => s === 'http' || s === 'https')
        .map((scheme) => ({ url: host ? `${scheme}://${host}${text(this.doc.basePath)}` : '', description: scheme }));
    } else {
      raw = Array.isArray(this.doc.servers) ? this.doc.servers : [];
    }
    if (raw.length === 0) raw = [{ url: '' }];
    return raw.slice(0, MAX_SERVERS).map((server, index) => this.server(server, `servers[${index}]`));
  }

  server(value: unknown, path: string): Server {
    const server = asObject(value);
    const declared = asObject(server.variables);
    const variables: Pair[] = Object.entries(declared).map(([key, v]) => ({ key, value: valueText(asObject(v).default), enabled: true }));
    let url = text(server.url).replace(/\{([^{}]+)\}/g, (whole, name: string) => (Object.hasOwn(declared, name) ? `{{${name}}}` : whole));
    url = url.replace(/\/$/, '');
    if (url && !/^https?:\/\//i.test(url) && !url.startsWith('{{')) this.conv.issue(path, OPENAPI_ISSUE.relativeServer);
    return { url, variables, description: text(server.description) };
  }

  globalsAndEnvironments(servers: Server[]): void {
    const [first] = servers;
    if (!first.url) this.conv.issue('servers', OPENAPI_ISSUE.noServer);
    this.workspace.globals.push({ key: 'BASE_URL', value: first.url, enabled: true }, ...first.variables);
    if (servers.length < 2) return;
    servers.forEach((server, index) => {
      this.workspace.environments.push({
        id: newId(),
        name: readName(this.conv, server.description, `서버 ${index + 1}`, `servers[${index}]/description`),
        values: [{ key: 'BASE_URL', value: server.url, enabled: true }, ...server.variables],
      });
    });
  }

  operationsOf(paths: unknown): void {
    for (const [route, rawItem] of Object.entries(asObject(paths))) {
      if (!route.startsWith('/')) continue;
      const item = this.resolve(rawItem, `paths/${route}`).value;
      for (const [member, operation] of Object.entries(item)) {
        const method = member.toUpperCase();
        if (member.toLowerCase() === 'trace') {
          this.conv.issue(`paths/${route}/${member}`, OPENAPI_ISSUE.trace);
          continue;
        }
        if (!HTTP_METHODS.includes(method) || !isObject(operation)) continue;
        if (++this.operations > MAX_OPERATIONS) throw new ConversionError('OpenAPI 요청은 최대 2000개입니다.');
        this.operation(route, item, method, operation);
      }
    }
  }

  private folderFor(operation: JsonObject): string {
    const tag =
      Array.isArray(operation.tags) && typeof operation.tags[0] === 'string' && operation.tags[0].trim() ? operation.tags[0] : 'API';
    let id = this.tagFolders.get(tag);
    if (!id) {
      id = newId();
      this.tagFolders.set(tag, id);
      this.workspace.folders.push({ id, name: readName(this.conv, tag, 'API', 'tags'), parentId: null });
    }
    return id;
  }

  private operation(route: string, item: JsonObject, method: string, op: JsonObject): void {
    const opServers = Array.isArray(op.servers) && op.servers.length > 0 ? op.servers : Array.isArray(item.servers) ? item.servers : [];
    const server = !this.swagger && opServers.length > 0 ? this.server(opServers[0], `paths/${route}/servers`) : null;
    const request = newRequest({
      name: readName(this.conv, op.summary, text(op.operationId).trim() || `${method} ${route}`, `paths/${route}/${method}`),
      order: this.order++,
      folderId: this.folderFor(op),
      method,
      url: (server ? server.url : '{{BASE_URL}}') + route.replace(/\{([^{}]+)\}/g, '{{$1}}'),
      variables: server ? [...server.variables] : [],
      description: text(op.description),
    });
    const path = `requests/${request.id}`;
    this.parameters(request, route, item, op, path);
    if (this.swagger) this.swaggerBody(request, op, path);
    else this.openApiBody(request, op, path);
    this.security(request, op, path);
    request.examples = this.responses(op, path);
    if (op.callbacks !== undefined) this.conv.issue(`${path}/callbacks`, OPENAPI_ISSUE.callbacks);
    this.workspace.requests.push(request);
  }

  private parameters(request: RequestDoc, route: string, item: JsonObject, op: JsonObject, path: string): void {
    const merged = new Map<string, JsonObject>();
    for (const raw of [
      ...(Array.isArray(item.parameters) ? item.parameters : []),
      ...(Array.isArray(op.parameters) ? op.parameters : []),
    ]) {
      const param = this.resolve(raw, `${path}/parameters`).value;
      merged.set(`${text(param.in)}\u0000${text(param.name)}`, param);
    }
    for (const param of merged.values()) {
      const name = text(param.name);
      const where = text(param.in);
      if (!name || where === 'body' || where === 'formData') continue;
      if ((param.style !== undefined && param.style !== 'form' && param.style !== 'simple') || param.explode === true) {
        this.conv.issue(`${path}/parameters/${name}`, OPENAPI_ISSUE.serialization);
      } else if (param.collectionFormat !== undefined && param.collectionFormat !== 'csv') {
        this.conv.issue(`${path}/parameters/${name}`, OPENAPI_ISSUE.serialization);
      }
      const value = this.parameterValue(param, `${path}/parameters/${name}`);
      if (where === 'path') request.variables.push({ key: name, value, enabled: true });
      else if (where === 'query') request.query.push({ key: name, value, enabled: true });
      else if (where === 'header') request.headers.push({ key: name, value, enabled: true });
      else if (where === 'cookie') {
        request.variables.push({ key: name, value, enabled: true, secret: true });
        this.addCookie(request, `${name}={{${name}}}`);
      }
    }
    for (const match of route.matchAll(/\{([^{}]+)\}/g)) {
      if (request.variables.some((v) => v.key === match[1])) continue;
      request.variables.push({ key: match[1], value: '', enabled: true });
      this.conv.issue(`${path}/variables/${match[1]}`, OPENAPI_ISSUE.pathVariable);
    }
  }

  private parameterValue(param: JsonObject, path: string): string {
    const explicit = this.explicitExample(param, path) ?? (param['x-example'] as Json | undefined);
    if (explicit !== undefined) return valueText(explicit);
    return valueText(this.example(param.schema ?? param, path));
  }

  private addCookie(request: RequestDoc, entry: string): void {
    const cookie = request.headers.find((h) => h.key.toLowerCase() === 'cookie');
    if (cookie) cookie.value = cookie.value ? `${cookie.value}; ${entry}` : entry;
    else request.headers.push({ key: 'Cookie', value: entry, enabled: true });
  }

  private setBody(request: RequestDoc, body: Partial<Body>, contentType: string): void {
    request.body = { ...request.body, ...body };
    if (!request.headers.some((h) => h.key.toLowerCase() === 'content-type')) {
      request.headers.push({ key: 'Content-Type', value: contentType, enabled: true });
    }
  }

  private swaggerBody(request: RequestDoc, op: JsonObject, path: string): void {
    const params = [...(Array.isArray(op.parameters) ? op.parameters : [])].map((p) => this.resolve(p, `${path}/parameters`).value);
    const consumes = (Array.isArray(op.consumes) ? op.consumes : Array.isArray(this.doc.consumes) ? this.doc.consumes : []).map(text);
    const bodyParam = params.find((p) => p.in === 'body');
    if (bodyParam) {
      const contentType = consumes.find((t) => t.includes('json')) ?? consumes[0] ?? 'application/json';
      const json = contentType.includes('json');
      let example = (bodyParam['x-example'] ?? bodyParam.example) as Json | undefined;
      if (example === undefined) {
        this.conv.issue(`${path}/body`, OPENAPI_ISSUE.bodyFromSchema);
        example = this.example(bodyParam.schema, `${path}/body`);
      }
      const textValue = !json && typeof example === 'string' ? example : bodyText(example);
      this.setBody(request, { mode: json ? 'json' : 'text', text: textValue }, contentType);
      return;
    }
    const form = params.filter((p) => p.in === 'formData');
    if (form.length === 0) return;
    if (consumes.includes('application/x-www-form-urlencoded') && !form.some((p) => p.type === 'file')) {
      const fields = form.map((p) => ({ key: text(p.name), value: this.parameterValue(p, `${path}/body/fields`), enabled: true }));
      this.setBody(request, { mode: 'urlencoded', fields }, 'application/x-www-form-urlencoded');
    } else this.conv.issue(`${path}/body`, OPENAPI_ISSUE.multipart);
  }

  private mediaExample(media: JsonObject, path: string, reportFallback: boolean): Json {
    const explicit = this.explicitExample(media, path);
    if (explicit !== undefined) return explicit;
    if (reportFallback) this.conv.issue(path, OPENAPI_ISSUE.bodyFromSchema);
    return this.example(media.schema, path);
  }

  private openApiBody(request: RequestDoc, op: JsonObject, path: string): void {
    if (op.requestBody === undefined) return;
    const content = asObject(this.resolve(op.requestBody, `${path}/body`).value.content);
    const types = Object.keys(content);
    const chosen = chooseMediaType(types);
    if (!chosen) return;
    if (types.length > 1) this.conv.issue(`${path}/body`, OPENAPI_ISSUE.severalMedia);
    const media = this.resolve(content[chosen], `${path}/body`).value;
    if (chosen.includes('json')) {
      this.setBody(request, { mode: 'json', text: JSON.stringify(this.mediaExample(media, `${path}/body`, true), null, 2) }, chosen);
    } else if (chosen === 'application/x-www-form-urlencoded') {
      const example = asObject(this.mediaExample(media, `${path}/body`, true));
      const fields = Object.entries(example).map(([key, value]) => ({ key, value: valueText(value), enabled: true }));
      this.setBody(request, { mode: 'urlencoded', fields }, chosen);
    } else if (chosen.startsWith('text/')) {
      this.setBody(request, { mode: 'text', text: valueText(this.mediaExample(media, `${path}/body`, true)) }, chosen);
    } else this.conv.issue(`${path}/body`, OPENAPI_ISSUE.mediaType);
  }

  private placeholder(scheme: string, part: 'KEY' | 'USERNAME' | 'PASSWORD' | 'TOKEN'): string {
    const name = placeholderName(scheme, part);
    if (!this.workspace.globals.some((g) => g.key === name))
      this.workspace.globals.push({ key: name, value: '', enabled: true, secret: true });
    return `{{${name}}}`;
  }

  private security(request: RequestDoc, op: JsonObject, path: string): void {
    const requirements = Array.isArray(op.security) ? op.security : Array.isArray(this.doc.security) ? this.doc.security : [];
    if (requirements.length > 1) this.conv.issue(`${path}/auth`, OPENAPI_ISSUE.securityAlternatives);
    const schemes = asObject(this.swagger ? this.doc.securityDefinitions : asObject(this.doc.components).securitySchemes);
    for (const name of Object.keys(asObject(requirements[0]))) {
      const scheme = this.resolve(schemes[name], `${path}/auth`).value;
      const type = text(scheme.type);
      const httpScheme = text(scheme.scheme).toLowerCase();
      const helper = (auth: Auth) => {
        if (request.auth.type !== 'none') this.conv.issue(`${path}/auth`, OPENAPI_ISSUE.severalHelpers);
        else request.auth = auth;
      };
      if (type === 'apiKey') {
        const key = text(scheme.name) || 'X-API-Key';
        const value = this.placeholder(name, 'KEY');
        if (scheme.in === 'cookie') this.addCookie(request, `${key}=${value}`);
        else if (request.auth.type === 'none')
          request.auth = { type: 'apiKey', key, value, in: scheme.in === 'query' ? 'query' : 'header' };
        else if (scheme.in === 'query') request.query.push({ key, value, enabled: true });
        else request.headers.push({ key, value, enabled: true });
      } else if (type === 'basic' || (type === 'http' && httpScheme === 'basic')) {
        helper({ type: 'basic', username: this.placeholder(name, 'USERNAME'), password: this.placeholder(name, 'PASSWORD') });
      } else if ((type === 'http' && httpScheme === 'bearer') || type === 'oauth2' || type === 'openIdConnect') {
        helper({ type: 'bearer', token: this.placeholder(name, 'TOKEN') });
        if (type !== 'http') this.conv.issue(`${path}/auth`, OPENAPI_ISSUE.oauth);
      } else this.conv.issue(`${path}/auth`, OPENAPI_ISSUE.unsupportedScheme);
    }
  }

  private responses(op: JsonObject, path: string): Example[] {
    return Object.entries(asObject(op.responses))
      .slice(0, MAX_RESPONSES)
      .map(([status, raw]): Example => {
        const at = `${path}/examples/${status}`;
        const response = this.resolve(raw, at).value;
        const name = readName(this.conv, response.description, status, at);
        if (this.swagger) {
          const [first] = Object.entries(asObject(response.examples));
          if (first) return { name, status, contentType: first[0], body: typeof first[1] === 'string' ? first[1] : bodyText(first[1]) };
          const body = response.schema === undefined ? '' : bodyText(this.example(response.schema, at));
          return { name, status, contentType: 'application/json', body };
        }
        const content = asObject(response.content);
        const chosen = chooseMediaType(Object.keys(content));
        if (!chosen) return { name, status, contentType: '', body: '' };
        const value = this.mediaExample(this.resolve(content[chosen], at).value, at, false);
        return { name, status, contentType: chosen, body: typeof value === 'string' ? value : bodyText(value) };
      });
  }
}

export function convertOpenApi(conv: Conversion, doc: JsonObject, displayName: string): Workspace {
  const info = asObject(doc.info);
  const workspace = emptyWorkspace(readName(conv, info.title, displayName.trim() || '가져온 API', 'info/title'));
  const conversion = new OpenApiConversion(conv, doc, workspace);
  conversion.globalsAndEnvironments(conversion.servers());
  conversion.operationsOf(doc.paths);
  if (doc.webhooks !== undefined) conv.issue('webhooks', OPENAPI_ISSUE.webhooks);
  return workspace;
}
