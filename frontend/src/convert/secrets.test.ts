import { describe, expect, it } from 'vitest';
import { Conversion } from './context';
import { isSecretName, SecretSeparation } from './secrets';
import { convertImport } from './index';

const separation = () => {
  const conv = new Conversion('x');
  return { conv, sep: new SecretSeparation(conv) };
};

describe('secret-looking names', () => {
  it.each([
    ['Authorization', true],
    ['X-Cookie', true],
    ['db_password', true],
    ['passwd', true],
    ['clientSecret', true],
    ['token', true],
    ['x-token', true],
    ['refresh.token', true],
    ['api_key', true],
    ['X-API-Key', true],
    ['apikey', true],
    ['accessToken', true],
    ['apiKey', true],
    ['tokens', false],
    ['tokenizer', false],
    ['host', false],
    ['keyboard', false],
  ])('%s is %s', (name, secret) => expect(isSecretName(name)).toBe(secret));
});

describe('moving values', () => {
  it('gives two variables named token two serials', () => {
    const text = JSON.stringify({ info: { name: 'C' }, item: [], variable: [{ key: 'token', value: 'a' }] });
    const result = convertImport(text, 'x');
    expect(result.workspace.globals[0].value).toBe('{{IMPORTED_1_TOKEN}}');
    const { conv, sep } = separation();
    expect([sep.move('a', 'token'), sep.move('b', 'token')]).toEqual(['{{IMPORTED_1_TOKEN}}', '{{IMPORTED_2_TOKEN}}']);
    expect(conv.secrets).toEqual([
      { key: 'IMPORTED_1_TOKEN', value: 'a' },
      { key: 'IMPORTED_2_TOKEN', value: 'b' },
    ]);
  });

  it('skips names already used by the workspace and keeps references and empty values', () => {
    const { conv, sep } = separation();
    conv.used.add('IMPORTED_1_TOKEN');
    expect(sep.move('a', 'token')).toBe('{{IMPORTED_2_TOKEN}}');
    expect(sep.move('{{already}}', 'token')).toBe('{{already}}');
    expect(sep.move('', 'token')).toBe('');
    expect(sep.move('v', '')).toBe('{{IMPORTED_3_SECRET}}');
    expect(sep.move('v', 'ü-ä '.repeat(20))).toBe(`{{IMPORTED_4_${'_'.repeat(45)}}}`);
  });

  it('keeps the secret mark only on empty pairs', () => {
    const { sep } = separation();
    expect(
      sep.pairs(
        [
          { key: 'a', value: 'x', secret: true },
          { key: 'b', value: '', secret: true },
          { key: 'host', value: 'h' },
        ],
        'p',
      ),
    ).toEqual([
      { key: 'a', value: '{{IMPORTED_1_A}}' },
      { key: 'b', value: '', secret: true },
      { key: 'host', value: 'h' },
    ]);
  });
});

describe('addresses', () => {
  it.each([
    [
      'user info',
      'https://kim:p%40ss@host.test/x',
      'https://{{IMPORTED_1_URL_USERNAME}}:{{IMPORTED_2_URL_PASSWORD}}@host.test/x',
      ['kim', 'p@ss'],
    ],
    ['secret query', 'wss://h.test/s?api_key=k1&page=2#f', 'wss://h.test/s?api_key={{IMPORTED_1_API_KEY}}&page=2#f', ['k1']],
    ['nothing secret', 'http://h.test/?page=2', 'http://h.test/?page=2', []],
    ['not an address', 'ftp://u:p@h.test', 'ftp://u:p@h.test', []],
  ])('%s', (_label, input, output, values) => {
    const { conv, sep } = separation();
    expect(sep.address(input, 'p')).toBe(output);
    expect(conv.secrets.map((s) => s.value)).toEqual(values);
  });
});

describe('scripts', () => {
  it.each([
    ['set call', `pm.environment.set("token", 'abc');`, `pm.environment.set("token", "{{IMPORTED_1_TOKEN}}");`, ['abc']],
    ['assignment', `const apiKey = "k-9";`, `const apiKey = "{{IMPORTED_1_APIKEY}}";`, ['k-9']],
    ['object entry', `({ 'password': 'pw' })`, `({ 'password': "{{IMPORTED_1_PASSWORD}}" })`, ['pw']],
    ['bearer literal', `headers.add('Bearer xyz')`, `headers.add("{{IMPORTED_1_SCRIPT_AUTHORIZATION}}")`, ['Bearer xyz']],
    ['plain values', `const page = "2"; x.set('host', 'h')`, `const page = "2"; x.set('host', 'h')`, []],
    ['comparison', `if (token == "abc") {}`, `if (token == "abc") {}`, []],
  ])('%s', (_label, input, output, values) => {
    const { conv, sep } = separation();
    expect(sep.script(input, 'p')).toBe(output);
    expect(conv.secrets.map((s) => s.value)).toEqual(values);
    expect(conv.issues).toHaveLength(1);
  });

  it('empties a blank script without an issue', () => {
    const { conv, sep } = separation();
    expect(sep.script('  \n', 'p')).toBe('');
    expect(conv.issues).toEqual([]);
  });
});

describe('JSON values', () => {
  it('moves nested secret members and leaves other types', () => {
    const { sep } = separation();
    const value = { a: [{ token: 't' }], password: 5, nested: { clientSecret: 's' } };
    expect(sep.json(value)).toBe(true);
    expect(value).toEqual({ a: [{ token: '{{IMPORTED_1_TOKEN}}' }], password: 5, nested: { clientSecret: '{{IMPORTED_2_CLIENTSECRET}}' } });
  });

  it('refuses nesting deeper than 50', () => {
    const { sep } = separation();
    const deep = JSON.parse('['.repeat(60) + ']'.repeat(60));
    expect(() => sep.json(deep)).toThrow('JSON 본문의 계층이 너무 깊습니다.');
  });

  it.each([
    ['json', { mode: 'json', text: '{bad' }, 'JSON 본문 문법을 확인하세요. 원문 문자열을 유지했습니다.'],
    ['graphql', { mode: 'graphql', query: '{a}', variables: '{bad' }, 'GraphQL 변수 JSON 문법을 확인하세요. 원문 문자열을 유지했습니다.'],
  ])('keeps unparsable %s text with an issue', (_label, body, reason) => {
    const doc = { schema: 1, id: 'w', name: 'W', requests: [{ id: 'r', name: 'R', url: 'https://a.test', body }] };
    const result = convertImport(JSON.stringify(doc), 'x');
    expect(result.report.issues.map((i) => i.reason)).toContain(reason);
    expect(result.workspace.requests[0].body).toMatchObject(body);
  });
});
