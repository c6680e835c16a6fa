import { describe, expect, it } from 'vitest';
import { convertImport } from './index';

const V21 = 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json';
const collection = (item: unknown[], extra: Record<string, unknown> = {}) =>
  JSON.stringify({ info: { name: 'Shop', schema: V21 }, item, ...extra });
const convert = (item: unknown[], extra?: Record<string, unknown>) => convertImport(collection(item, extra), 'shop.json');

describe('Postman collection', () => {
  it('gives folder-level auth to every request in the folder that has none', () => {
    const { workspace, secrets } = convert([
      {
        name: 'Orders',
        auth: { type: 'bearer', bearer: [{ key: 'token', value: 't0k', type: 'string' }] },
        item: [
          { name: 'List', request: { method: 'get', url: 'https://shop.test/orders' } },
          { name: 'Own', request: { url: 'https://shop.test/x', auth: { type: 'noauth' } } },
        ],
      },
    ]);
    expect(workspace.folders).toHaveLength(1);
    const [list, own] = workspace.requests;
    expect(list.folderId).toBe(workspace.folders[0].id);
    expect(list.method).toBe('GET');
    expect(list.auth).toEqual({ type: 'bearer', token: '{{IMPORTED_1_BEARER_TOKEN}}' });
    expect(own.auth).toEqual({ type: 'none' });
    expect(secrets).toEqual([{ key: 'IMPORTED_1_BEARER_TOKEN', value: 't0k' }]);
  });

  it('turns a :id path segment defined among the URL variables into a reference', () => {
    const { workspace } = convert([
      {
        name: 'One',
        request: {
          url: { raw: 'https://shop.test/items/:id?x=1', variable: [{ key: 'id', value: '7' }], query: [{ key: 'y', value: '2' }] },
        },
      },
    ]);
    const request = workspace.requests[0];
    expect(request.url).toBe('https://shop.test/items/{{id}}');
    expect(request.variables).toEqual([{ key: 'id', value: '7', enabled: true }]);
    expect(request.query).toEqual([{ key: 'y', value: '2', enabled: true }]);
  });

  it('builds an address from its parts when raw is missing', () => {
    const { workspace } = convert([{ request: { url: { host: ['api', 'shop', 'test'], port: '8080', path: ['v1', 'items'] } } }]);
    expect(workspace.requests[0].url).toBe('https://api.shop.test:8080/v1/items');
    expect(workspace.requests[0].name).toBe('가져온 요청');
  });

  it('moves a raw JSON body password into a secret and re-indents the body', () => {
    const { workspace, secrets, report } = convert([
      {
        name: 'Login',
        request: {
          method: 'POST',
          url: 'https://shop.test/login',
          body: { mode: 'raw', raw: '{"user":"kim","password":"hunter2"}', options: { raw: { language: 'json' } } },
        },
      },
    ]);
    expect(workspace.requests[0].body.mode).toBe('json');
    expect(workspace.requests[0].body.text).toBe('{\n  "user": "kim",\n  "password": "{{IMPORTED_1_PASSWORD}}"\n}');
    expect(secrets).toEqual([{ key: 'IMPORTED_1_PASSWORD', value: 'hunter2' }]);
    expect(report.issues.map((i) => i.reason)).toContain('JSON의 명시적 비밀 필드 값을 변수 참조로 바꿨습니다.');
  });

  it.each([
    ['raw text', { mode: 'raw', raw: 'hi' }, { mode: 'text', text: 'hi' }],
    [
      'urlencoded',
      { mode: 'urlencoded', urlencoded: [{ key: 'a', value: '1', disabled: true }] },
      { mode: 'urlencoded', fields: [{ key: 'a', value: '1', enabled: false }] },
    ],
    [
      'graphql',
      { mode: 'graphql', graphql: { query: '{ me }', variables: { a: 1 } } },
      { mode: 'graphql', query: '{ me }', variables: '{"a":1}' },
    ],
    ['disabled', { mode: 'raw', raw: 'x', disabled: true }, { mode: 'none' }],
  ])('body %s', (_label, body, expected) => {
    const { workspace } = convert([{ request: { method: 'POST', url: 'https://a.test', body } }]);
    expect(workspace.requests[0].body).toMatchObject(expected);
  });

  it.each([
    ['basic v2.0 object', { type: 'basic', basic: { username: 'u', password: 'p' } }, 'basic'],
    [
      'apikey in query',
      {
        type: 'apikey',
        apikey: [
          { key: 'in', value: 'query' },
          { key: 'value', value: 'k' },
        ],
      },
      'apiKey',
    ],
  ])('auth %s', (_label, auth, type) => {
    const { workspace } = convert([{ request: { url: 'https://a.test', auth } }]);
    expect(workspace.requests[0].auth.type).toBe(type);
  });

  it.each([
    ['an item without request', [{ name: 'x' }], '요청이 없는 항목을 생략했습니다.'],
    ['an unknown method', [{ request: { method: 'TRACE', url: 'https://a.test' } }], '지원하지 않는 HTTP 메서드의 요청을 생략했습니다.'],
    [
      'a file body',
      [{ request: { method: 'POST', url: 'https://a.test', body: { mode: 'formdata' } } }],
      '지원하지 않는 본문 형식은 적용하지 않았습니다. 파일과 multipart 원본은 개인 원본에 보관했습니다.',
    ],
    [
      'an unknown auth',
      [{ request: { url: 'https://a.test', auth: { type: 'awsv4' } } }],
      '지원하지 않는 인증 형식은 적용하지 않았습니다. 개인 원본을 확인하고 인증을 다시 설정하세요.',
    ],
    [
      'an unknown event',
      [{ request: { url: 'https://a.test' }, event: [{ listen: 'other', script: { exec: ['x'] } }] }],
      '알 수 없는 스크립트 이벤트는 개인 원본에 보관했습니다.',
    ],
    [
      'a header line without name',
      [{ request: { url: 'https://a.test', header: ':x\nA: b' } }],
      '이름과 값으로 나눌 수 없는 헤더를 생략했습니다.',
    ],
  ])('reports %s', (_label, item, reason) => {
    expect(convert(item).report.issues.map((i) => i.reason)).toContain(reason);
  });

  it('reports an unknown schema version', () => {
    const text = JSON.stringify({
      info: { name: 'Old', schema: 'https://schema.getpostman.com/json/collection/v1.0.0/collection.json' },
      item: [],
    });
    expect(convertImport(text, 'x').report.issues[0].reason).toBe(
      '검증 대상은 Postman Collection v2.1 형식입니다. 다른 버전은 지원되는 필드만 변환했습니다.',
    );
  });

  it('joins collection, folder and request scripts in that order and counts order over the collection', () => {
    const ev = (listen: string, line: string) => ({ listen, script: { exec: [line] } });
    const { workspace, report } = convert(
      [
        {
          name: 'F',
          event: [ev('prerequest', 'folder()')],
          item: [{ request: 'https://a.test/1', event: [ev('prerequest', 'own()'), ev('test', 't()')] }],
        },
        { request: 'https://a.test/2' },
      ],
      { event: [ev('prerequest', 'top()')] },
    );
    expect(workspace.requests.map((r) => r.order)).toEqual([0, 1]);
    expect(workspace.requests[0].scripts).toEqual({ preRequest: 'top()\nfolder()\nown()', tests: 't()' });
    expect(workspace.scriptsEnabled).toBe(false);
    expect(report.issues.map((i) => i.reason)).toContain(
      '가져온 JavaScript는 기본 비활성입니다. 알려진 비밀값 패턴은 참조로 바꿨지만 난독화된 비밀값까지 판별하지 못하므로 검토 후 실행을 허용하세요.',
    );
  });

  it('keeps up to 10 response examples', () => {
    const response = Array.from({ length: 12 }, (_, i) => ({
      code: 200 + i,
      body: 'x',
      header: [{ key: 'Content-Type', value: 'text/csv' }],
    }));
    const examples = convert([{ request: 'https://a.test', response }]).workspace.requests[0].examples!;
    expect(examples).toHaveLength(10);
    expect(examples[0]).toEqual({ name: '예시 1', status: '200', contentType: 'text/csv', body: 'x' });
  });

  it.each([
    ['100,000 items', Array.from({ length: 100_000 }, () => ({ request: 'https://a.test' })), '컬렉션 항목 수나 형식을 확인하세요.'],
    ['a non-object item', [1], '컬렉션 항목 수나 형식을 확인하세요.'],
    [
      'folders 60 deep',
      [Array.from({ length: 60 }).reduce<unknown>((inner) => ({ item: [inner] }), { request: 'https://a.test' })],
      '컬렉션 폴더 계층이 너무 깊습니다.',
    ],
  ])('refuses %s', (_label, item, message) => expect(() => convert(item)).toThrow(message));

  it('refuses a collection without info and item', () => {
    expect(() => convertImport(JSON.stringify({ collection: { info: {} } }), 'x')).toThrow('Postman 컬렉션의 info와 item을 확인하세요.');
  });

  it('adds an environment carried next to the collection', () => {
    const text = JSON.stringify({ collection: { info: { name: 'C' }, item: [] }, environment: { values: [{ key: 'host', value: 'h' }] } });
    expect(convertImport(text, 'x').workspace.environments[0]).toMatchObject({
      name: '가져온 환경',
      values: [{ key: 'host', value: 'h' }],
    });
  });
});

describe('Postman environment', () => {
  it('imports as one environment, its secrets scoped to it', () => {
    const text = JSON.stringify({
      name: 'Staging',
      _postman_variable_scope: 'environment',
      values: [
        { key: 'host', value: 'https://stage.test', enabled: true },
        { key: 'apiKey', value: 'k-1', type: 'secret' },
      ],
    });
    const { workspace, secrets, report } = convertImport(text, 'env.json');
    expect(report.format).toBe('postman-environment');
    expect(workspace.requests).toEqual([]);
    const env = workspace.environments[0];
    expect(env.name).toBe('Staging');
    expect(env.values[1]).toEqual({ key: 'apiKey', value: '{{IMPORTED_1_APIKEY}}', enabled: true });
    expect(secrets).toEqual([{ key: 'IMPORTED_1_APIKEY', value: 'k-1', scope: env.id }]);
  });
});
