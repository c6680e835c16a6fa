import { describe, expect, it } from 'vitest';
import type { RequestDoc, Workspace } from '../core/types';
import { newRequest } from './context';
import { convertImport } from './index';
import { EXPORT_ISSUE, exportPostman, POSTMAN_SCHEMA, urlParts } from './postman-export';

interface Item {
  name: string;
  item?: Item[];
  request: Record<string, unknown> & { url: { raw: string } };
  variable?: unknown;
  event?: unknown;
  response: Record<string, unknown>[];
}
interface Collection {
  info: unknown;
  variable: unknown;
  item: Item[];
}
const collectionOf = (ws: Workspace) => exportPostman(ws).collection as Collection;

const workspace = (requests: RequestDoc[], extra: Partial<Workspace> = {}): Workspace => ({
  schema: 1,
  id: 'ws-1',
  name: 'Shop',
  globals: [{ key: 'host', value: 'https://shop.test', enabled: true }],
  folders: [],
  environments: [],
  requests,
  scriptsEnabled: false,
  ...extra,
});

describe('Postman export', () => {
  it('writes the collection info, the tree with folders first and requests by order', () => {
    const ws = workspace(
      [
        newRequest({ id: 'b', name: 'B', order: 2, folderId: 'f1' }),
        newRequest({ id: 'a', name: 'A', order: 1, folderId: 'f1' }),
        newRequest({ id: 'top', name: 'Top', order: 0 }),
      ],
      {
        folders: [
          { id: 'f2', name: 'Inner', parentId: 'f1' },
          { id: 'f1', name: 'Outer', parentId: null },
        ],
      },
    );
    const { report } = exportPostman(ws);
    const collection = collectionOf(ws);
    expect(collection.info).toEqual({ _postman_id: 'ws-1', name: 'Shop', schema: POSTMAN_SCHEMA });
    expect(collection.variable).toEqual([{ key: 'host', value: 'https://shop.test' }]);
    const names = (items: Item[]): unknown[] => items.map((i) => (i.item ? [i.name, names(i.item)] : i.name));
    expect(names(collection.item)).toEqual([['Outer', [['Inner', []], 'A', 'B']], 'Top']);
    expect(report.converted).toBe(3);
  });

  it('maps a request with its query, auth, body, scripts and examples', () => {
    const request = newRequest({
      id: 'r',
      name: 'Create',
      method: 'POST',
      url: '{{host}}/items?x=1',
      query: [
        { key: 'q', value: 'a b', enabled: true },
        { key: 'off', value: '1', enabled: false },
      ],
      auth: { type: 'apiKey', key: 'X-Key', value: '{{KEY}}' },
      body: { mode: 'json', text: '{"a":1}' },
      scripts: { preRequest: 'one()\ntwo()', tests: '' },
      examples: [
        { name: 'ok', status: '201', contentType: 'application/json', body: '{}' },
        { name: 'any', status: 'default', body: 'x' },
      ],
      description: 'Makes one',
      variables: [{ key: 'v', value: '1', enabled: true }],
    });
    const collection = collectionOf(workspace([request]));
    const item = collection.item[0];
    expect(item.request.url).toEqual({
      raw: '{{host}}/items?x=1&q=a%20b',
      host: ['{{host}}'],
      path: ['items'],
      query: [
        { key: 'x', value: '1' },
        { key: 'q', value: 'a b' },
        { key: 'off', value: '1', disabled: true },
      ],
    });
    expect(item.request.auth).toEqual({
      type: 'apikey',
      apikey: [
        { key: 'key', value: 'X-Key', type: 'string' },
        { key: 'value', value: '{{KEY}}', type: 'string' },
        { key: 'in', value: 'header', type: 'string' },
      ],
    });
    expect(item.request.body).toEqual({ mode: 'raw', raw: '{"a":1}', options: { raw: { language: 'json' } } });
    expect(item.request.description).toBe('Makes one');
    expect(item.variable).toEqual([{ key: 'v', value: '1' }]);
    expect(item.event).toEqual([{ listen: 'prerequest', disabled: true, script: { type: 'text/javascript', exec: ['one()', 'two()'] } }]);
    expect(item.response.map((r) => [r.name, r.code, r.status, r.header])).toEqual([
      ['ok', 201, '201', [{ key: 'Content-Type', value: 'application/json' }]],
      ['any', undefined, 'Default', []],
    ]);
    expect(item.response[0].originalRequest).toEqual(item.request);
  });

  it('keeps only references to secret values, readable in the raw URL', () => {
    const request = newRequest({
      id: 'r',
      url: 'https://a.test/x?api_key=k-1',
      headers: [{ key: 'Authorization', value: 'Bearer abc', enabled: true }],
      auth: { type: 'bearer', token: 't0k' },
    });
    const collection = collectionOf(workspace([request]));
    const text = JSON.stringify(collection);
    for (const secret of ['k-1', 'Bearer abc', 't0k']) expect(text).not.toContain(secret);
    expect(collection.item[0].request.url.raw).toBe('https://a.test/x?api_key={{IMPORTED_1_API_KEY}}');
  });

  it.each([
    ['a WebSocket request', { protocol: 'websocket' }, EXPORT_ISSUE.protocol, 0],
    ['checks', { tests: [{ type: 'status', expected: 200 }] }, EXPORT_ISSUE.checks, 1],
    ['extractions', { extract: [{ path: '$.id', variable: 'id' }] }, EXPORT_ISSUE.extract, 1],
    ['other settings', { settings: { timeout: 5000, followRedirects: true } }, EXPORT_ISSUE.settings, 1],
  ])('reports %s', (_label, fields, reason, converted) => {
    const { report } = exportPostman(workspace([newRequest({ id: 'r', ...fields } as Partial<RequestDoc>)]));
    expect(report.issues).toContainEqual({ path: 'requests/r', reason });
    expect(report.converted).toBe(converted);
  });

  it('returns environments apart from the collection', () => {
    const ws = workspace([], { environments: [{ id: 'e', name: 'Stage', values: [{ key: 'h', value: 'x', enabled: false }] }] });
    const result = exportPostman(ws);
    expect(result.environments).toEqual([
      { name: 'Stage', values: [{ key: 'h', value: 'x', disabled: true }], _postman_variable_scope: 'environment' },
    ]);
    expect(result.report.issues).toContainEqual({ path: 'environments', reason: EXPORT_ISSUE.environments });
  });

  it.each([
    ['a failing pre-check', workspace([newRequest({ id: 'r', method: 'TRACE' })]), 'HTTP 메서드를 확인하세요.'],
    [
      'folders nested past 50',
      workspace([], {
        folders: Array.from({ length: 52 }, (_, i) => ({ id: `f${i}`, name: `F${i}`, parentId: i === 0 ? null : `f${i - 1}` })),
      }),
      '폴더 계층이 너무 깊습니다.',
    ],
  ])('refuses %s', (_label, ws, message) => expect(() => exportPostman(ws)).toThrow(message));

  it('imports back into an equivalent workspace', () => {
    const original = workspace(
      [
        newRequest({
          id: 'r1',
          name: 'List',
          folderId: 'f1',
          method: 'GET',
          url: '{{host}}/items',
          query: [{ key: 'page', value: '2', enabled: true }],
          headers: [{ key: 'Accept', value: 'application/json', enabled: true }],
          auth: { type: 'basic', username: '{{U}}', password: '{{P}}' },
          examples: [{ name: 'ok', status: '200', contentType: 'application/json', body: '[]' }],
        }),
        newRequest({
          id: 'r2',
          name: 'Send',
          method: 'POST',
          url: '{{host}}/send',
          body: { mode: 'urlencoded', fields: [{ key: 'a', value: '1', enabled: true }] },
        }),
        newRequest({
          id: 'r3',
          name: 'Query',
          method: 'POST',
          url: '{{host}}/gql',
          body: { mode: 'graphql', query: '{ me }', variables: '{"a":1}' },
        }),
      ],
      { folders: [{ id: 'f1', name: 'Items', parentId: null }] },
    );
    const exported = exportPostman(original);
    const back = convertImport(JSON.stringify(exported.collection), 'postman-collection.json').workspace;
    expect(back.name).toBe(original.name);
    expect(back.globals).toEqual(original.globals);
    expect(back.folders.map((f) => f.name)).toEqual(['Items']);
    const fields = (r: RequestDoc) => ({
      name: r.name,
      method: r.method,
      url: r.url,
      query: r.query,
      headers: r.headers,
      auth: r.auth,
      body: {
        mode: r.body.mode,
        text: r.body.text ?? '',
        fields: r.body.fields ?? [],
        query: r.body.query ?? '',
        variables: r.body.variables ?? '{}',
      },
      examples: r.examples,
      inFolder: Boolean(r.folderId),
    });
    expect(back.requests.map(fields)).toEqual(original.requests.map(fields));
  });
});

describe('URL parts for Postman runners', () => {
  it.each([
    ['https://api.test:8443/v1/items?x=1#f', { protocol: 'https', host: ['api', 'test'], port: '8443', path: ['v1', 'items'] }],
    ['{{host}}/items', { host: ['{{host}}'], path: ['items'] }],
    ['http://{{h}}:{{port}}', { protocol: 'http', host: ['{{h}}'], port: '{{port}}', path: [] }],
    ['', { host: [], path: [] }],
  ])('%s', (url, parts) => expect(urlParts(url)).toEqual(parts));
});
