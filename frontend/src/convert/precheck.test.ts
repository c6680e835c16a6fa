import { describe, expect, it } from 'vitest';
import { precheckWorkspace } from './precheck';
import { newRequest } from './context';

const base = () => ({
  schema: 1,
  id: 'ws',
  name: 'W',
  globals: [] as unknown[],
  folders: [] as Record<string, unknown>[],
  environments: [] as Record<string, unknown>[],
  requests: [{ ...newRequest({ id: 'r1', name: 'R' }) }] as Record<string, unknown>[],
});
type Doc = ReturnType<typeof base>;

describe('pre-check', () => {
  it('accepts a fresh workspace', () => expect(() => precheckWorkspace(base())).not.toThrow());

  it.each<[string, (d: Doc) => void, string]>([
    ['a wrong schema', (d) => (d.schema = 2), '지원하지 않는 작업공간입니다.'],
    ['a bad id', (d) => (d.id = 'a b'), '지원하지 않는 작업공간입니다.'],
    ['a blank name', (d) => (d.name = '  '), '이름을 입력하세요.'],
    ['a long name', (d) => (d.name = 'n'.repeat(201)), '작업공간 이름 값을 확인하세요.'],
    [
      'a secret global with a value',
      (d) => (d.globals = [{ key: 'a', value: 'v', secret: true }]),
      '비밀값은 공유 파일 대신 개인 비밀값 저장소에 넣으세요.',
    ],
    [
      'a secret environment value',
      (d) => (d.environments = [{ id: 'e', name: 'E', values: [{ key: 'a', value: 'v', secret: true }] }]),
      '비밀값은 공유 파일 대신 개인 비밀값 저장소에 넣으세요.',
    ],
    ['a non-list globals', (d) => (d.globals = {} as unknown as unknown[]), '전역 변수 형식을 확인하세요.'],
    ['a pair without key', (d) => (d.globals = [{ value: 'v' }]), '전역 변수 값을 확인하세요.'],
    [
      'too many requests',
      (d) => (d.requests = Array.from({ length: 2001 }, (_, i) => newRequest({ id: `r${i}` }))),
      'requests 목록이 너무 큽니다.',
    ],
    ['a duplicated id', (d) => (d.folders = [{ id: 'r1', name: 'F' }]), '항목 ID가 중복되거나 올바르지 않습니다.'],
    ['the workspace id reused', (d) => (d.environments = [{ id: 'ws', name: 'E', values: [] }]), '항목 ID가 중복되거나 올바르지 않습니다.'],
    [
      'a folder loop',
      (d) =>
        (d.folders = [
          { id: 'a', name: 'A', parentId: 'b' },
          { id: 'b', name: 'B', parentId: 'a' },
        ]),
      '폴더 계층을 확인하세요.',
    ],
    ['a missing parent', (d) => (d.folders = [{ id: 'a', name: 'A', parentId: 'zz' }]), '폴더 계층을 확인하세요.'],
    ['a bad method', (d) => (d.requests[0].method = 'get'), 'HTTP 메서드를 확인하세요.'],
    ['a long URL', (d) => (d.requests[0].url = 'u'.repeat(20001)), 'URL 값을 확인하세요.'],
    ['a missing folder', (d) => (d.requests[0].folderId = 'nope'), '요청 폴더가 없습니다.'],
    ['a bad body', (d) => (d.requests[0].body = { mode: 'file' }), '본문 형식을 확인하세요.'],
    ['a bad auth', (d) => (d.requests[0].auth = { type: 'digest' }), '지원하지 않는 인증 형식입니다.'],
    ['a bad key place', (d) => (d.requests[0].auth = { type: 'apiKey', in: 'cookie' }), 'API 키 위치를 확인하세요.'],
    ['a short timeout', (d) => (d.requests[0].settings = { timeout: 50, followRedirects: true }), '요청 제한 시간을 확인하세요.'],
    [
      'too many checks',
      (d) => (d.requests[0].tests = Array.from({ length: 201 }, () => ({ type: 'status' }))),
      '검사/추출 목록을 확인하세요.',
    ],
    ['an unknown check', (d) => (d.requests[0].tests = [{ type: 'schema' }]), '검사 종류를 확인하세요.'],
    ['a bad extraction variable', (d) => (d.requests[0].extract = [{ path: '$.a', variable: '1x' }]), '추출 변수 이름을 확인하세요.'],
    ['a huge document', (d) => (d.requests[0].description = 'x'.repeat(33_554_432)), '작업공간은 최대 32MB입니다.'],
  ])('refuses %s', (_label, change, message) => {
    const doc = base();
    change(doc);
    expect(() => precheckWorkspace(doc)).toThrow(message);
  });
});
