// The state one conversion carries (its report issues, the separated secrets and the private
// names already taken) and the small readers every converter shares: names, lists, pairs,
// URL query splitting and header lines.

import type { Pair, RequestDoc, Workspace } from '../core/types';
import { newId } from '../core/ids';
import { ConversionError, type ConversionIssue, type Json, type JsonObject, type PrivateSecret } from './types';

export const MAX_ISSUES = 5000;
export const MAX_LIST = 2000;
export const MAX_NAME = 200;
export const HTTP_METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'];
export const NEW_REQUEST_URL = 'https://api.example.com/health';

export const ISSUE = {
  longName: '긴 이름을 200자로 줄였습니다.',
  objectValue: '객체 값은 문자열로 변환하지 않았습니다.',
  headerLine: '이름과 값으로 나눌 수 없는 헤더를 생략했습니다.',
  extraFields: '알 수 없는 추가 필드는 공유 문서에 넣지 않고 개인 원본에 보관했습니다.',
} as const;

export class Conversion {
  readonly issues: ConversionIssue[] = [];
  readonly secrets: PrivateSecret[] = [];
  readonly used = new Set<string>();
  private serial = 1;

  constructor(readonly sourceName: string) {}

  issue(path: string, reason: string): void {
    if (this.issues.length < MAX_ISSUES) this.issues.push({ path, reason });
  }

  /** A fresh private variable name made from where the value came from. */
  privateName(source: string): string {
    const cleaned =
      source
        .toUpperCase()
        .replace(/[^A-Z0-9_]/g, '_')
        .slice(0, 45) || 'SECRET';
    let name = `IMPORTED_${this.serial}_${cleaned}`;
    while (this.used.has(name)) name = `IMPORTED_${++this.serial}_${cleaned}`;
    this.serial++;
    this.used.add(name);
    return name;
  }
}

export function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function asObject(value: unknown): JsonObject {
  return isObject(value) ? value : {};
}

export function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The trimmed name, the fallback when blank, cut to 200 characters with an issue. */
export function readName(conv: Conversion, value: unknown, fallback: string, path: string): string {
  const name = text(value).trim() || fallback;
  if (name.length <= MAX_NAME) return name;
  conv.issue(path, ISSUE.longName);
  return name.slice(0, MAX_NAME);
}

/** An optional list of at most 2000 elements. */
export function readList(value: unknown, label: string): Json[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > MAX_LIST) throw new ConversionError(`${label} 목록을 확인하세요.`);
  return value;
}

export function readPairs(conv: Conversion, value: unknown, label: string, path: string): Pair[] {
  return readList(value, label).map((element, index) => {
    if (!isObject(element)) throw new ConversionError(`${label} 항목을 확인하세요.`);
    const key = text(element.key ?? element.name);
    if (key.length > MAX_NAME) throw new ConversionError('변수 또는 헤더 이름이 너무 깁니다.');
    const raw = element.value;
    let value = '';
    if (typeof raw === 'string') value = raw;
    else if (typeof raw === 'number' || typeof raw === 'boolean') value = String(raw);
    else if (isObject(raw) || Array.isArray(raw)) conv.issue(`${path}[${index}]`, ISSUE.objectValue);
    const enabled = typeof element.enabled === 'boolean' ? element.enabled : element.disabled !== true;
    const pair: Pair = { key, value, enabled };
    if (element.secret === true || element.type === 'secret') pair.secret = true;
    return pair;
  });
}

/** A later pair replaces an earlier one with the same key, keeping the earlier position. */
export function mergePairs(...lists: Pair[][]): Pair[] {
  const merged: Pair[] = [];
  const at = new Map<string, number>();
  for (const pair of lists.flat()) {
    const index = at.get(pair.key);
    if (index === undefined) {
      at.set(pair.key, merged.length);
      merged.push(pair);
    } else merged[index] = pair;
  }
  return merged;
}

/** Form query text into enabled pairs. */
export function formPairs(query: string): Pair[] {
  return [...new URLSearchParams(query)].map(([key, value]) => ({ key, value, enabled: true }));
}

/** The address without its query (the fragment stays) and the query as enabled pairs. */
export function splitUrl(url: string): { url: string; query: Pair[] } {
  const question = url.indexOf('?');
  if (question < 0) return { url, query: [] };
  const hash = url.indexOf('#', question);
  const query = hash < 0 ? url.slice(question + 1) : url.slice(question + 1, hash);
  const fragment = hash < 0 ? '' : url.slice(hash);
  return { url: url.slice(0, question) + fragment, query: formPairs(query) };
}

/** Percent-encoding that leaves variable references readable. */
export function encodeKeepingReferences(value: string): string {
  return encodeURIComponent(value)
    .replace(/%7B%7B/gi, '{{')
    .replace(/%7D%7D/gi, '}}');
}

export function queryText(pairs: Pair[]): string {
  return pairs.map((p) => `${encodeKeepingReferences(p.key)}=${encodeKeepingReferences(p.value ?? '')}`).join('&');
}

export function headerLines(conv: Conversion, value: string, path: string): Pair[] {
  const pairs: Pair[] = [];
  for (const line of value.split(/\r?\n/)) {
    if (!line.trim()) continue;
    const colon = line.indexOf(':');
    if (colon <= 0) {
      conv.issue(path, ISSUE.headerLine);
      continue;
    }
    pairs.push({ key: line.slice(0, colon).trim(), value: line.slice(colon + 1).trim(), enabled: true });
  }
  return pairs;
}

export function noteExtraFields(conv: Conversion, value: JsonObject, known: readonly string[], path: string): void {
  if (Object.keys(value).some((key) => !known.includes(key))) conv.issue(path, ISSUE.extraFields);
}

export function emptyWorkspace(name: string): Workspace {
  return { schema: 1, id: newId(), name, globals: [], folders: [], requests: [], environments: [], scriptsEnabled: false };
}

export function newRequest(fields: Partial<RequestDoc> = {}): RequestDoc {
  return {
    id: newId(),
    name: '새 요청',
    folderId: null,
    order: 0,
    method: 'GET',
    protocol: 'http',
    url: NEW_REQUEST_URL,
    query: [],
    headers: [],
    variables: [],
    body: { mode: 'none', text: '', query: '', variables: '{}', fields: [] },
    auth: { type: 'none' },
    settings: { timeout: 30000, followRedirects: true },
    tests: [],
    extract: [],
    examples: [],
    description: '',
    scripts: { preRequest: '', tests: '' },
    ...fields,
  };
}

export function jsonText(value: unknown): string {
  return typeof value === 'string' ? value : JSON.stringify(value, null, 2);
}

/** Whether the text takes more than limit bytes in UTF-8, encoding only when its length cannot tell. */
export function exceedsUtf8(text: string, limit: number): boolean {
  if (text.length > limit) return true;
  if (text.length * 3 <= limit) return false;
  return new TextEncoder().encode(text).length > limit;
}
