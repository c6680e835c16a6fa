// The check a converted workspace must pass before the dialog offers it to the core, and a
// workspace before it is exported: the core validates again, this catches what the user can
// still fix in the source with a message that names the field.

import { exceedsUtf8, HTTP_METHODS, isObject } from './context';
import { ConversionError, type Json, type JsonObject } from './types';

const ID = /^[A-Za-z0-9_-]{1,80}$/;
const VARIABLE = /^[A-Za-z_][\w.-]{0,199}$/;
const MAX_DOCUMENT_BYTES = 33_554_432;

function fail(message: string): never {
  throw new ConversionError(message);
}

function checkName(value: unknown, label: string): void {
  if (typeof value !== 'string' || value.length > 200) fail(`${label} 값을 확인하세요.`);
  if (!value.trim()) fail('이름을 입력하세요.');
}

function checkText(value: unknown, max: number, label: string, optional = true): void {
  if (value === undefined && optional) return;
  if (typeof value !== 'string' || value.length > max) fail(`${label} 값을 확인하세요.`);
}

function checkPairs(value: unknown, label: string, secretRule: boolean): void {
  if (value === undefined) return;
  if (!Array.isArray(value) || value.length > 2000) fail(`${label} 형식을 확인하세요.`);
  for (const pair of value) {
    if (!isObject(pair)) fail(`${label} 형식을 확인하세요.`);
    checkText(pair.key, 200, label, false);
    checkText(pair.value, 1_000_000, label);
    if (pair.enabled !== undefined && typeof pair.enabled !== 'boolean') fail(`${label} 값을 확인하세요.`);
    if (secretRule && pair.secret === true && pair.value) fail('비밀값은 공유 파일 대신 개인 비밀값 저장소에 넣으세요.');
  }
}

function checkList(doc: JsonObject, key: string): JsonObject[] {
  const list = doc[key] ?? [];
  if (!Array.isArray(list) || list.length > 2000) fail(`${key} 목록이 너무 큽니다.`);
  return list.map((element) => (isObject(element) ? element : fail(`${key} 형식을 확인하세요.`)));
}

export function precheckWorkspace(value: unknown): void {
  if (!isObject(value) || value.schema !== 1 || typeof value.id !== 'string' || !ID.test(value.id)) {
    fail('지원하지 않는 작업공간입니다.');
  }
  checkName(value.name, '작업공간 이름');
  checkPairs(value.globals, '전역 변수', true);
  const requests = checkList(value, 'requests');
  const folders = checkList(value, 'folders');
  const environments = checkList(value, 'environments');
  const ids = new Set<string>([value.id]);
  for (const element of [...requests, ...folders, ...environments]) {
    const id = element.id;
    if (typeof id !== 'string' || !ID.test(id) || ids.has(id)) fail('항목 ID가 중복되거나 올바르지 않습니다.');
    ids.add(id);
    checkName(element.name, '이름');
  }
  for (const env of environments) checkPairs(env.values, '환경 변수', true);
  checkFolderTree(folders);
  const folderIds = new Set(folders.map((f) => f.id as string));
  for (const request of requests) checkRequest(request, folderIds);
  if (exceedsUtf8(JSON.stringify(value), MAX_DOCUMENT_BYTES)) fail('작업공간은 최대 32MB입니다.');
}

function checkFolderTree(folders: JsonObject[]): void {
  const parent = new Map<string, string>();
  for (const folder of folders) {
    const id = folder.id as string;
    if (folder.parentId !== undefined && folder.parentId !== null && typeof folder.parentId !== 'string') fail('폴더 계층을 확인하세요.');
    if (folder.parentId) parent.set(id, folder.parentId as string);
  }
  const known = new Set(folders.map((f) => f.id as string));
  for (const folder of folders) {
    const seen = new Set<string>();
    let at: string | undefined = folder.id as string;
    while (at !== undefined) {
      if (seen.has(at) || !known.has(at)) fail('폴더 계층을 확인하세요.');
      seen.add(at);
      at = parent.get(at);
    }
  }
}

function checkRequest(request: JsonObject, folderIds: Set<string>): void {
  if (!HTTP_METHODS.includes(request.method as string)) fail('HTTP 메서드를 확인하세요.');
  checkText(request.url, 20000, 'URL', false);
  if (request.folderId && !folderIds.has(request.folderId as string)) fail('요청 폴더가 없습니다.');
  for (const key of ['query', 'headers', 'variables']) checkPairs(request[key] ?? [], `요청 ${key}`, false);
  const body = request.body;
  if (!isObject(body) || !['none', 'json', 'text', 'urlencoded', 'graphql'].includes(body.mode as string)) fail('본문 형식을 확인하세요.');
  checkPairs(body.fields, '본문 필드', false);
  const auth = request.auth;
  if (!isObject(auth) || !['none', 'bearer', 'basic', 'apiKey'].includes(auth.type as string)) fail('지원하지 않는 인증 형식입니다.');
  for (const field of ['token', 'username', 'password', 'key', 'value']) checkText(auth[field], 20000, '인증');
  if (auth.in !== undefined && auth.in !== 'header' && auth.in !== 'query') fail('API 키 위치를 확인하세요.');
  const settings = request.settings;
  if (!isObject(settings)) fail('요청 설정 형식을 확인하세요.');
  const timeout = settings.timeout;
  if (typeof timeout !== 'number' || !(timeout >= 100 && timeout <= 300000) || typeof settings.followRedirects !== 'boolean') {
    fail('요청 제한 시간을 확인하세요.');
  }
  const tests = request.tests ?? [];
  const extract = request.extract ?? [];
  if (!Array.isArray(tests) || !Array.isArray(extract) || tests.length > 200 || extract.length > 200) fail('검사/추출 목록을 확인하세요.');
  for (const check of tests as Json[]) {
    if (!isObject(check) || !['status', 'jsonEquals', 'jsonExists', 'contains', 'duration'].includes(check.type as string)) {
      fail('검사 종류를 확인하세요.');
    }
  }
  for (const item of extract as Json[]) {
    if (!isObject(item) || typeof item.variable !== 'string' || !VARIABLE.test(item.variable)) fail('추출 변수 이름을 확인하세요.');
  }
}
