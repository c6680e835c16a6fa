import { describe, expect, it } from 'vitest';
import { convertImport, detectFormat } from './index';

const workspaceFile = (extra: Record<string, unknown> = {}) =>
  JSON.stringify({ schema: 1, id: 'ws-1', name: 'Mine', requests: [{ id: 'r1', name: 'Ping', url: 'https://a.test' }], ...extra });

describe('format detection', () => {
  it.each([
    [{ openapi: '3.0.3' }, 'openapi'],
    [{ openapi: '3.1.0' }, 'openapi'],
    [{ swagger: '2.0' }, 'openapi'],
    [{ schema: 1, requests: [] }, 'corvane'],
    [{ collection: { info: {} } }, 'postman'],
    [{ info: {}, item: [] }, 'postman'],
    [{ values: [], _postman_variable_scope: 'environment' }, 'postman-environment'],
    [{ values: [], name: 'E' }, 'postman-environment'],
  ])('%j is %s', (doc, format) => expect(detectFormat(doc)).toBe(format));

  it.each([[{ openapi: '2.0' }], [{ schema: 2, requests: [] }], [{ values: [] }], [{}]])('refuses %j', (doc) => {
    expect(() => detectFormat(doc)).toThrow('지원하는 Corvane 또는 Postman 컬렉션/환경 형식이 아닙니다.');
  });
});

describe('entry', () => {
  it('reads YAML, reports the source and counts requests', () => {
    const text = '\uFEFF  schema: 1\nid: ws-1\nname: Mine\nrequests:\n  - id: r1\n    name: Ping\n    url: https://a.test\n';
    const result = convertImport(text, 'mine.yaml');
    expect(result.report).toEqual({ format: 'corvane', sourceName: 'mine.yaml', converted: 1, issues: [] });
    expect(result.source).toEqual({ format: 'corvane', name: 'mine.yaml', text });
    expect(result.workspace.id).toBe('ws-1');
  });

  it('names a nameless source and cuts a long one', () => {
    expect(convertImport(workspaceFile(), '  ').report.sourceName).toBe('Imported collection');
    expect(convertImport(workspaceFile(), 'n'.repeat(300)).report.sourceName).toHaveLength(200);
  });

  it.each([
    ['not text', 42, '가져올 자료는 최대 32MB의 텍스트여야 합니다.'],
    ['a 50 MB body', `{"a":"${'x'.repeat(50 * 1024 * 1024)}"}`, '가져올 자료는 최대 32MB의 텍스트여야 합니다.'],
    ['blank', ' \uFEFF\n ', '가져올 자료가 비어 있습니다.'],
    ['nonsense', 'a: [b', 'JSON·YAML 또는 cURL 자료를 확인하세요.'],
    ['a duplicated YAML key', 'a: 1\na: 2\n', 'JSON·YAML 또는 cURL 자료를 확인하세요.'],
    ['an unresolved tag', 'a: !custom 1\n', 'JSON·YAML 또는 cURL 자료를 확인하세요.'],
    [
      'a YAML alias bomb',
      'a: &a ["x","x","x","x","x","x","x","x","x"]\nb: &b [*a,*a,*a,*a,*a,*a,*a,*a,*a]\nc: &c [*b,*b,*b,*b,*b,*b,*b,*b,*b]\nd: &d [*c,*c,*c,*c,*c,*c,*c,*c,*c]\ne: [*d,*d,*d,*d,*d,*d,*d,*d,*d]\n',
      'JSON·YAML 또는 cURL 자료를 확인하세요.',
    ],
    ['a list', '[1, 2]', '컬렉션 형식을 확인하세요.'],
    ['a 100,000-level JSON list', '['.repeat(100_000) + ']'.repeat(100_000), '컬렉션 형식을 확인하세요.'],
    [
      'a 100,000-level JSON object',
      '{"a":'.repeat(100_000) + '1' + '}'.repeat(100_000),
      '지원하는 Corvane 또는 Postman 컬렉션/환경 형식이 아닙니다.',
    ],
    ['a 100,000-level YAML list', '['.repeat(100_000) + ']'.repeat(100_000) + '\n#', 'JSON·YAML 또는 cURL 자료를 확인하세요.'],
  ])('refuses %s', (_label, text, message) => expect(() => convertImport(text as string, 'x')).toThrow(message));

  it('allows a few YAML aliases', () => {
    const text =
      'schema: 1\nid: w\nname: W\nrequests: []\nglobals: &g [{key: a, value: b}]\nenvironments: [{id: e, name: E, values: *g}]\n';
    expect(convertImport(text, 'x').workspace.environments[0].values).toEqual([{ key: 'a', value: 'b', enabled: true }]);
  });
});

describe('own workspace format', () => {
  it('imports with an extra top-level key reported and unknown request keys dropped', () => {
    const doc = JSON.parse(workspaceFile({ extra: true }));
    doc.requests[0].custom = { a: 1 };
    const { workspace, report } = convertImport(JSON.stringify(doc), 'x');
    expect(report.issues).toEqual([
      { path: '', reason: '알 수 없는 추가 필드는 공유 문서에 넣지 않고 개인 원본에 보관했습니다.' },
      { path: 'requests[0]', reason: '알 수 없는 추가 필드는 공유 문서에 넣지 않고 개인 원본에 보관했습니다.' },
    ]);
    expect(workspace).not.toHaveProperty('extra');
    expect(workspace.requests[0]).not.toHaveProperty('custom');
    expect(workspace.requests[0]).toMatchObject({
      protocol: 'http',
      method: 'GET',
      order: 0,
      settings: { timeout: 30000, followRedirects: true },
    });
  });

  it('keeps streams and gRPC settings within their ranges', () => {
    const doc = JSON.parse(workspaceFile());
    doc.requests[0].protocol = 'grpc';
    doc.requests[0].grpc = { method: 'a.B/C', protoFiles: ['a.proto'] };
    doc.requests[0].stream = {};
    const request = convertImport(JSON.stringify(doc), 'x').workspace.requests[0];
    expect(request.grpc).toEqual({ method: 'a.B/C', protoFiles: ['a.proto'] });
    expect(request.stream).toEqual({ maxMessages: 100, durationMs: 10000 });
  });

  it.each([
    ['a non-object request', { requests: [1] }, '요청 형식을 확인하세요.'],
    ['an unknown protocol', { requests: [{ protocol: 'ftp' }] }, '지원하지 않는 요청 프로토콜입니다.'],
    ['bad proto files', { requests: [{ grpc: { protoFiles: [1] } }] }, 'proto 파일 목록을 확인하세요.'],
    ['a stream out of range', { requests: [{ stream: { maxMessages: 0 } }] }, '스트림 수신 범위를 확인하세요.'],
    ['globals not a list', { requests: [], globals: {} }, '전역 변수 목록을 확인하세요.'],
    ['a non-object pair', { requests: [], globals: [1] }, '전역 변수 항목을 확인하세요.'],
    ['a long pair key', { requests: [], globals: [{ key: 'k'.repeat(201) }] }, '변수 또는 헤더 이름이 너무 깁니다.'],
  ])('refuses %s', (_label, fields, message) => {
    expect(() => convertImport(JSON.stringify({ schema: 1, ...fields }), 'x')).toThrow(message);
  });
});
