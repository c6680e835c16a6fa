// The program's own workspace file: rebuilt field by field from the known keys so that only
// what the document schema knows reaches the shared files.

import type { Example, Folder, RequestDoc, Workspace } from '../core/types';
import { newId } from '../core/ids';
import {
  asObject,
  Conversion,
  emptyWorkspace,
  isObject,
  newRequest,
  noteExtraFields,
  readList,
  readName,
  readPairs,
  text,
  NEW_REQUEST_URL,
} from './context';
import { ConversionError, type JsonObject } from './types';

const WORKSPACE_KEYS = ['schema', 'id', 'name', 'globals', 'folders', 'environments', 'requests', 'scriptsEnabled'];
const REQUEST_KEYS = [
  'id',
  'name',
  'folderId',
  'order',
  'protocol',
  'method',
  'url',
  'query',
  'headers',
  'variables',
  'body',
  'auth',
  'settings',
  'tests',
  'extract',
  'description',
  'examples',
  'scripts',
  'grpc',
  'stream',
];
const PROTOCOLS = ['http', 'graphql', 'websocket', 'sse', 'grpc'];
const AUTH_KEYS = ['type', 'token', 'username', 'password', 'key', 'value', 'in'];
const CHECK_KEYS = ['type', 'name', 'path', 'value', 'expected', 'enabled'];

function idOrNew(value: unknown): string {
  return typeof value === 'string' && value ? value : newId();
}

function pick(source: JsonObject, keys: string[]): JsonObject {
  const out: JsonObject = {};
  for (const key of keys) if (source[key] !== undefined) out[key] = source[key];
  return out;
}

export function convertCorvane(conv: Conversion, doc: JsonObject): Workspace {
  noteExtraFields(conv, doc, WORKSPACE_KEYS, '');
  const workspace = emptyWorkspace(readName(conv, doc.name, '가져온 작업공간', 'name'));
  if (typeof doc.id === 'string' && doc.id) workspace.id = doc.id;
  workspace.globals = readPairs(conv, doc.globals, '전역 변수', 'globals');
  workspace.folders = readList(doc.folders, '폴더').map((value, index): Folder => {
    const folder = asObject(value);
    return {
      id: idOrNew(folder.id),
      name: readName(conv, folder.name, '가져온 폴더', `folders[${index}]/name`),
      parentId: typeof folder.parentId === 'string' && folder.parentId ? folder.parentId : null,
    };
  });
  workspace.environments = readList(doc.environments, '환경').map((value, index) => {
    const env = asObject(value);
    return {
      id: idOrNew(env.id),
      name: readName(conv, env.name, '가져온 환경', `environments[${index}]/name`),
      values: readPairs(conv, env.values, '환경 변수', `environments[${index}]/values`),
    };
  });
  workspace.requests = readList(doc.requests, '요청').map((value, index) => convertRequest(conv, value, index));
  return workspace;
}

function convertRequest(conv: Conversion, value: unknown, index: number): RequestDoc {
  if (!isObject(value)) throw new ConversionError('요청 형식을 확인하세요.');
  const path = `requests[${index}]`;
  noteExtraFields(conv, value, REQUEST_KEYS, path);
  if (value.protocol !== undefined && !PROTOCOLS.includes(value.protocol as string)) {
    throw new ConversionError('지원하지 않는 요청 프로토콜입니다.');
  }
  const body = asObject(value.body);
  const settings = asObject(value.settings);
  const scripts = asObject(value.scripts);
  const request = newRequest({
    id: idOrNew(value.id),
    name: readName(conv, value.name, '가져온 요청', `${path}/name`),
    folderId: typeof value.folderId === 'string' && value.folderId ? value.folderId : null,
    order: typeof value.order === 'number' && Number.isFinite(value.order) ? value.order : index,
    protocol: (value.protocol as string | undefined) ?? 'http',
    method: text(value.method) || 'GET',
    url: typeof value.url === 'string' ? value.url : NEW_REQUEST_URL,
    query: readPairs(conv, value.query, '쿼리', `${path}/query`),
    headers: readPairs(conv, value.headers, '헤더', `${path}/headers`),
    variables: readPairs(conv, value.variables, '요청 변수', `${path}/variables`),
    body: {
      mode: text(body.mode) || 'none',
      text: text(body.text),
      fields: readPairs(conv, body.fields, '본문 필드', `${path}/body/fields`),
      query: text(body.query),
      variables: typeof body.variables === 'string' ? body.variables : '{}',
    },
    auth: { type: 'none', ...pick(asObject(value.auth), AUTH_KEYS) } as RequestDoc['auth'],
    settings: {
      timeout: typeof settings.timeout === 'number' ? settings.timeout : 30000,
      followRedirects: typeof settings.followRedirects === 'boolean' ? settings.followRedirects : true,
    },
    tests: readList(value.tests, '검사').map((check) => pick(asObject(check), CHECK_KEYS) as RequestDoc['tests'][number]),
    extract: readList(value.extract, '추출').map((item) => {
      const e = asObject(item);
      return { path: text(e.path), variable: text(e.variable) };
    }),
    description: text(value.description),
    examples: readList(value.examples, '예시')
      .slice(0, 10)
      .map((item): Example => {
        const e = asObject(item);
        return { name: text(e.name), status: text(e.status), contentType: text(e.contentType), body: text(e.body) };
      }),
    scripts: { preRequest: text(scripts.preRequest), tests: text(scripts.tests) },
  });
  if (value.grpc !== undefined) request.grpc = convertGrpc(asObject(value.grpc));
  if (value.stream !== undefined) request.stream = convertStream(asObject(value.stream));
  return request;
}

function convertGrpc(grpc: JsonObject): NonNullable<RequestDoc['grpc']> {
  const files = grpc.protoFiles ?? [];
  if (!Array.isArray(files) || files.some((f) => typeof f !== 'string' || f.length > 2000)) {
    throw new ConversionError('proto 파일 목록을 확인하세요.');
  }
  return { method: text(grpc.method), protoFiles: files as string[] };
}

function convertStream(stream: JsonObject): NonNullable<RequestDoc['stream']> {
  const maxMessages = stream.maxMessages ?? 100;
  const durationMs = stream.durationMs ?? 10000;
  const inRange = (v: unknown, lo: number, hi: number) => Number.isInteger(v) && (v as number) >= lo && (v as number) <= hi;
  if (!inRange(maxMessages, 1, 1000) || !inRange(durationMs, 100, 300000)) throw new ConversionError('스트림 수신 범위를 확인하세요.');
  return { maxMessages: maxMessages as number, durationMs: durationMs as number };
}
