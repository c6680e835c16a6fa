import { describe, expect, it } from 'vitest';
import { convertImport } from './index';
import { OPENAPI_ISSUE as I } from './openapi';

const v3 = (extra: Record<string, unknown>) => ({
  openapi: '3.0.3',
  info: { title: 'Pets' },
  servers: [{ url: 'https://pets.test/v1/' }],
  ...extra,
});
const convert = (doc: unknown) => convertImport(JSON.stringify(doc), 'api.json');
const reasons = (doc: unknown) => convert(doc).report.issues.map((i) => i.reason);
const first = (doc: unknown) => convert(doc).workspace.requests[0];

describe('servers', () => {
  it('gives a Swagger document without schemes an https BASE_URL', () => {
    const result = convert({ swagger: '2.0', info: { title: 'S' }, host: 'api.test', basePath: '/v2', paths: {} });
    expect(result.workspace.globals).toEqual([{ key: 'BASE_URL', value: 'https://api.test/v2', enabled: true }]);
    expect(result.report.issues).toContainEqual({ path: 'schemes', reason: I.noScheme });
  });

  it('makes one environment per server, named by position without a description', () => {
    const { workspace } = convert(v3({ servers: [{ url: 'https://a.test' }, { url: 'https://b.test' }], paths: {} }));
    expect(workspace.environments.map((e) => [e.name, e.values[0].value])).toEqual([
      ['서버 1', 'https://a.test'],
      ['서버 2', 'https://b.test'],
    ]);
  });

  it('turns server variables into references and values', () => {
    const doc = v3({ servers: [{ url: 'https://{region}.pets.test/{v}/', variables: { region: { default: 'eu' } } }], paths: {} });
    expect(convert(doc).workspace.globals).toEqual([
      { key: 'BASE_URL', value: 'https://{{region}}.pets.test/{v}', enabled: true },
      { key: 'region', value: 'eu', enabled: true },
    ]);
  });

  it.each([
    ['no server', { servers: [] }, I.noServer],
    ['a relative server', { servers: [{ url: '/api' }] }, I.relativeServer],
  ])('reports %s', (_label, extra, reason) => expect(reasons(v3({ ...extra, paths: {} }))).toContain(reason));
});

describe('operations', () => {
  it('names, orders and files requests by tag, with path variables', () => {
    const doc = v3({
      paths: {
        '/pets/{id}': {
          get: { summary: 'One pet', tags: ['pets'], parameters: [{ name: 'id', in: 'path', schema: { type: 'integer' } }] },
          delete: { operationId: 'removePet', tags: ['pets'] },
        },
        '/stores/{storeId}/items': { post: {} },
        'not-a-path': { get: {} },
      },
    });
    const { workspace, report } = convert(doc);
    expect(workspace.requests.map((r) => [r.name, r.method, r.order, r.url])).toEqual([
      ['One pet', 'GET', 0, '{{BASE_URL}}/pets/{{id}}'],
      ['removePet', 'DELETE', 1, '{{BASE_URL}}/pets/{{id}}'],
      ['POST /stores/{storeId}/items', 'POST', 2, '{{BASE_URL}}/stores/{{storeId}}/items'],
    ]);
    expect(workspace.folders.map((f) => f.name)).toEqual(['pets', 'API']);
    expect(workspace.requests[0].variables).toEqual([{ key: 'id', value: '0', enabled: true }]);
    expect(workspace.requests[2].variables).toEqual([{ key: 'storeId', value: '', enabled: true }]);
    expect(report.issues.map((i) => i.reason)).toContain(I.pathVariable);
  });

  it('uses the operation server over BASE_URL', () => {
    const doc = v3({ paths: { '/x': { get: { servers: [{ url: 'https://other.test/' }] } } } });
    expect(first(doc).url).toBe('https://other.test/x');
  });

  it('lets operation parameters win over path-item ones and places each kind', () => {
    const doc = v3({
      components: { parameters: { Page: { name: 'page', in: 'query', example: 2 } } },
      paths: {
        '/x': {
          parameters: [
            { name: 'page', in: 'query', example: 1 },
            { name: 'X-Trace', in: 'header', schema: { type: 'string', default: 't' } },
          ],
          get: {
            parameters: [
              { $ref: '#/components/parameters/Page' },
              { name: 'session', in: 'cookie', example: 'abc' },
              { name: 'ids', in: 'query', style: 'pipeDelimited', schema: { type: 'array', items: { type: 'integer' } } },
            ],
          },
        },
      },
    });
    const { workspace, secrets, report } = convert(doc);
    const request = workspace.requests[0];
    expect(request.query).toEqual([
      { key: 'page', value: '2', enabled: true },
      { key: 'ids', value: '[0]', enabled: true },
    ]);
    expect(request.headers).toEqual([
      { key: 'X-Trace', value: 't', enabled: true },
      { key: 'Cookie', value: 'session={{session}}', enabled: true },
    ]);
    expect(request.variables).toEqual([{ key: 'session', value: '{{IMPORTED_1_SESSION}}', enabled: true }]);
    expect(secrets).toEqual([{ key: 'IMPORTED_1_SESSION', value: 'abc' }]);
    expect(report.issues.map((i) => i.reason)).toContain(I.serialization);
  });

  it.each([
    ['trace', { '/x': { trace: {} } }, I.trace],
    ['callbacks', { '/x': { post: { callbacks: { a: {} } } } }, I.callbacks],
  ])('reports %s', (_label, paths, reason) => expect(reasons(v3({ paths }))).toContain(reason));

  it('reports webhooks', () => expect(reasons(v3({ paths: {}, webhooks: { a: {} } }))).toContain(I.webhooks));

  it('refuses more than 2000 operations', () => {
    const paths = Object.fromEntries(Array.from({ length: 2001 }, (_, i) => [`/p${i}`, { get: {} }]));
    expect(() => convert(v3({ paths }))).toThrow('OpenAPI 요청은 최대 2000개입니다.');
  });
});

describe('references and examples', () => {
  const withSchema = (schema: unknown, schemas: Record<string, unknown> = {}) =>
    v3({
      components: { schemas },
      paths: { '/x': { post: { requestBody: { content: { 'application/json': { schema } } } } } },
    });
  const bodyOf = (schema: unknown, schemas?: Record<string, unknown>) => JSON.parse(first(withSchema(schema, schemas)).body.text!);

  it('cuts a schema that refers to itself', () => {
    const schemas = { Node: { type: 'object', properties: { name: { type: 'string' }, child: { $ref: '#/components/schemas/Node' } } } };
    const result = convert(withSchema({ $ref: '#/components/schemas/Node' }, schemas));
    expect(JSON.parse(result.workspace.requests[0].body.text!)).toEqual({ name: '', child: '' });
    expect(result.report.issues.map((i) => i.reason)).toContain(I.cycle);
  });

  it.each([
    ['example first', { type: 'string', example: 'e', default: 'd' }, 'e'],
    ['examples list', { type: 'string', examples: ['x'] }, 'x'],
    ['default', { type: 'integer', default: 5 }, 5],
    ['enum', { type: 'string', enum: ['a', 'b'] }, 'a'],
    [
      'allOf merged',
      { allOf: [{ type: 'object', properties: { a: { type: 'integer' } } }, { properties: { b: { type: 'boolean' } } }] },
      { a: 0, b: false },
    ],
    ['oneOf first', { oneOf: [{ type: 'number' }, { type: 'string' }] }, 0],
    ['nullable type list', { type: ['null', 'array'], items: { type: 'boolean' } }, [false]],
    [
      'required only, no readOnly',
      {
        type: 'object',
        required: ['a', 'b'],
        properties: { a: { type: 'string' }, b: { type: 'string', readOnly: true }, c: { type: 'string' } },
      },
      { a: '' },
    ],
    ['null type', { type: 'null' }, null],
  ])('%s', (_label, schema, expected) => expect(bodyOf(schema)).toEqual(expected));

  it('limits the depth of generated examples', () => {
    let schema: unknown = { type: 'string' };
    for (let i = 0; i < 12; i++) schema = { type: 'object', properties: { n: schema } };
    const result = convert(withSchema(schema));
    expect(result.report.issues.map((i) => i.reason)).toContain(I.exampleLimit);
    expect(JSON.stringify(JSON.parse(result.workspace.requests[0].body.text!))).toContain('null');
  });

  it('stops an exponential schema within the step budget', () => {
    const schemas: Record<string, unknown> = { L0: { type: 'string' } };
    const props = (n: number) =>
      Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`p${i}`, { $ref: `#/components/schemas/L${n}` }]));
    for (let n = 1; n <= 8; n++) schemas[`L${n}`] = { type: 'object', properties: props(n - 1) };
    const result = convert(withSchema({ $ref: '#/components/schemas/L8' }, schemas));
    expect(result.report.issues.map((i) => i.reason)).toContain(I.exampleLimit);
  });

  it.each([
    ['external', { $ref: 'other.yaml#/A' }, I.externalRef],
    ['missing target', { $ref: '#/components/schemas/Nope' }, I.refTarget],
    ['bad escape', { $ref: '#/components/%E0%A4%A' }, I.refPath],
  ])('reports a %s reference', (_label, schema, reason) => {
    expect(reasons(withSchema(schema))).toContain(reason);
  });

  it('follows escaped pointers and lays the referring members over the target', () => {
    const doc = withSchema(
      { $ref: '#/components/schemas/a~1b', example: { over: true } },
      { 'a/b': { type: 'object', properties: { x: { type: 'string' } } } },
    );
    expect(JSON.parse(first(doc).body.text!)).toEqual({ over: true });
  });
});

describe('bodies', () => {
  it.each([
    ['JSON with an example', { 'application/json': { example: { a: 1 } } }, { mode: 'json', text: '{\n  "a": 1\n}' }, 'application/json'],
    [
      'form',
      { 'application/x-www-form-urlencoded': { example: { a: 1, b: 'x' } } },
      {
        mode: 'urlencoded',
        fields: [
          { key: 'a', value: '1', enabled: true },
          { key: 'b', value: 'x', enabled: true },
        ],
      },
      'application/x-www-form-urlencoded',
    ],
    ['text', { 'text/plain': { examples: { one: { value: 'hello' } } } }, { mode: 'text', text: 'hello' }, 'text/plain'],
    [
      '+json preferred over text',
      { 'text/plain': {}, 'application/vnd.x+json': { example: [] } },
      { mode: 'json', text: '[]' },
      'application/vnd.x+json',
    ],
  ])('%s', (_label, content, body, contentType) => {
    const request = first(v3({ paths: { '/x': { post: { requestBody: { content } } } } }));
    expect(request.body).toMatchObject(body);
    expect(request.headers).toContainEqual({ key: 'Content-Type', value: contentType, enabled: true });
  });

  it.each([
    ['an unsupported media type', { 'application/octet-stream': {} }, I.mediaType],
    ['several media types', { 'application/json': { example: 1 }, 'text/plain': {} }, I.severalMedia],
    ['a missing example', { 'application/json': { schema: { type: 'object' } } }, I.bodyFromSchema],
    ['an external example', { 'application/json': { examples: { a: { externalValue: 'https://x' } } } }, I.externalExample],
  ])('reports %s', (_label, content, reason) =>
    expect(reasons(v3({ paths: { '/x': { post: { requestBody: { content } } } } }))).toContain(reason),
  );

  it('reads a Swagger body parameter and form parameters', () => {
    const doc = {
      swagger: '2.0',
      info: { title: 'S' },
      schemes: ['http'],
      host: 'h.test',
      consumes: ['application/xml', 'application/json'],
      paths: {
        '/a': { post: { parameters: [{ in: 'body', name: 'b', schema: { type: 'object', properties: { n: { type: 'integer' } } } }] } },
        '/b': {
          post: {
            consumes: ['application/x-www-form-urlencoded'],
            parameters: [{ in: 'formData', name: 'f', type: 'string', 'x-example': 'v' }],
          },
        },
        '/c': { post: { consumes: ['multipart/form-data'], parameters: [{ in: 'formData', name: 'file', type: 'file' }] } },
      },
    };
    const { workspace, report } = convert(doc);
    const [a, b, c] = workspace.requests;
    expect(a.body).toMatchObject({ mode: 'json', text: '{\n  "n": 0\n}' });
    expect(a.headers).toContainEqual({ key: 'Content-Type', value: 'application/json', enabled: true });
    expect(b.body).toMatchObject({ mode: 'urlencoded', fields: [{ key: 'f', value: 'v', enabled: true }] });
    expect(c.body.mode).toBe('none');
    expect(report.issues.map((i) => i.reason)).toContain(I.multipart);
    expect(workspace.globals[0].value).toBe('http://h.test');
  });
});

describe('security', () => {
  const secured = (schemes: Record<string, unknown>, security: unknown[]) =>
    v3({ components: { securitySchemes: schemes }, security, paths: { '/x': { get: {} } } });

  it('applies the API key and skips a later bearer scheme', () => {
    const doc = secured({ key: { type: 'apiKey', name: 'X-Key', in: 'header' }, jwt: { type: 'http', scheme: 'bearer' } }, [
      { key: [], jwt: [] },
    ]);
    const { workspace, report } = convert(doc);
    expect(workspace.requests[0].auth).toEqual({ type: 'apiKey', key: 'X-Key', value: '{{AUTH_KEY_KEY}}', in: 'header' });
    expect(report.issues.map((i) => i.reason)).toContain(I.severalHelpers);
    expect(workspace.globals).toContainEqual({ key: 'AUTH_KEY_KEY', value: '', enabled: true, secret: true });
  });

  it.each([
    ['basic', { type: 'http', scheme: 'basic' }, { type: 'basic', username: '{{AUTH_S_USERNAME}}', password: '{{AUTH_S_PASSWORD}}' }, null],
    ['oauth2', { type: 'oauth2' }, { type: 'bearer', token: '{{AUTH_S_TOKEN}}' }, I.oauth],
    ['openIdConnect', { type: 'openIdConnect' }, { type: 'bearer', token: '{{AUTH_S_TOKEN}}' }, I.oauth],
    ['mutualTLS', { type: 'mutualTLS' }, { type: 'none' }, I.unsupportedScheme],
  ])('%s', (_label, scheme, auth, reason) => {
    const { workspace, report } = convert(secured({ s: scheme }, [{ s: [] }]));
    expect(workspace.requests[0].auth).toEqual(auth);
    if (reason) expect(report.issues.map((i) => i.reason)).toContain(reason);
  });

  it('puts a cookie API key into the Cookie header and reports alternatives', () => {
    const { workspace, report } = convert(secured({ c: { type: 'apiKey', name: 'sid', in: 'cookie' } }, [{ c: [] }, {}]));
    expect(workspace.requests[0].headers).toContainEqual({ key: 'Cookie', value: 'sid={{AUTH_C_KEY}}', enabled: true });
    expect(report.issues.map((i) => i.reason)).toContain(I.securityAlternatives);
  });

  it('cuts and cleans placeholder names', () => {
    const { workspace } = convert(secured({ 'my-scheme.v2': { type: 'apiKey', name: 'k', in: 'query' } }, [{ 'my-scheme.v2': [] }]));
    expect(workspace.requests[0].auth.value).toBe('{{AUTH_MY_SCHEME_V2_KEY}}');
  });
});

describe('response examples', () => {
  it('takes at most 10 responses with their chosen media examples', () => {
    const responses: Record<string, unknown> = Object.fromEntries(
      Array.from({ length: 12 }, (_, i) => [`${200 + i}`, { description: `r${i}`, content: { 'application/json': { example: { i } } } }]),
    );
    responses.default = { description: '', content: { 'text/plain': { schema: { type: 'string', example: 'oops' } } } };
    const examples = first(v3({ paths: { '/x': { get: { responses } } } })).examples!;
    expect(examples).toHaveLength(10);
    expect(examples[0]).toEqual({ name: 'r0', status: '200', contentType: 'application/json', body: '{\n  "i": 0\n}' });
  });

  it('reads Swagger examples and schemas', () => {
    const doc = {
      swagger: '2.0',
      info: { title: 'S' },
      host: 'h',
      paths: {
        '/x': {
          get: {
            responses: {
              '200': { description: 'ok', examples: { 'text/csv': 'a,b' } },
              '404': { schema: { type: 'object', properties: { m: { type: 'string' } } } },
            },
          },
        },
      },
    };
    expect(first(doc).examples).toEqual([
      { name: 'ok', status: '200', contentType: 'text/csv', body: 'a,b' },
      { name: '404', status: '404', contentType: 'application/json', body: '{\n  "m": ""\n}' },
    ]);
  });
});
