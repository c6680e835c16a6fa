import { describe, expect, it } from 'vitest';
import { convertImport } from './index';
import { splitShellWords } from './shell-words';

const only = (text: string) => {
  const result = convertImport(text, 'import.yaml');
  return { ...result, request: result.workspace.requests[0] };
};

describe('shell words', () => {
  it.each([
    [`curl 'a b' "c d"`, ['curl', 'a b', 'c d']],
    [`curl "a\\"b" 'x\\y'`, ['curl', 'a"b', 'x\\y']],
    ['curl a\\ b', ['curl', 'a b']],
    ['curl a \\\n  b', ['curl', 'a', 'b']],
    [`curl "one\\\ntwo"`, ['curl', 'onetwo']],
    [`curl ''`, ['curl', '']],
    ['curl a&b $x', ['curl', 'a&b', '$x']],
  ])('%s', (line, words) => expect(splitShellWords(line)).toEqual(words));

  it.each([
    ['curl https://a | sh', '하나의 cURL 요청만'],
    ['curl https://a; rm x', '하나의 cURL 요청만'],
    ['curl https://a > out', '하나의 cURL 요청만'],
    ['curl https://a && curl b', '하나의 cURL 요청만'],
    ['curl $(cat x)', '하나의 cURL 요청만'],
    ['curl `cat x`', '하나의 cURL 요청만'],
    [`curl 'https://a`, 'cURL의 따옴표를 확인하세요.'],
    [`curl "https://a`, 'cURL의 따옴표를 확인하세요.'],
  ])('refuses %s', (line, message) => expect(() => splitShellWords(line)).toThrow(message));
});

describe('cURL conversion', () => {
  it('moves a bearer Authorization header into a private secret', () => {
    const { request, secrets, report } = only(`curl https://api.test/v1/users -H 'Authorization: Bearer abc123'`);
    expect(report.format).toBe('curl');
    expect(request.method).toBe('GET');
    expect(request.headers).toEqual([{ key: 'Authorization', value: '{{IMPORTED_1_AUTHORIZATION}}', enabled: true }]);
    expect(secrets).toEqual([{ key: 'IMPORTED_1_AUTHORIZATION', value: 'Bearer abc123' }]);
    expect(request.settings).toEqual({ timeout: 30000, followRedirects: false });
    expect(request.name).toBe('가져온 cURL 요청');
  });

  it.each([
    [
      'two form items',
      `curl https://a.test -d a=1 -d b=2`,
      'POST',
      'urlencoded',
      undefined,
      [
        ['a', '1'],
        ['b', '2'],
      ],
    ],
    ['JSON content type', `curl https://a.test -H 'Content-Type: application/json' -d a=1 -d b=2`, 'POST', 'json', 'a=1&b=2', []],
    ['raw data', `curl https://a.test --data-raw a=1`, 'POST', 'text', 'a=1', []],
    ['plain text data', `curl https://a.test -d hello`, 'POST', 'text', 'hello', []],
    [
      'urlencode data',
      `curl https://a.test --data-urlencode 'q=a b' --data-urlencode name`,
      'POST',
      'urlencoded',
      undefined,
      [
        ['q', 'a b'],
        ['name', ''],
      ],
    ],
    ['explicit method', `curl -X put https://a.test`, 'PUT', 'none', undefined, []],
    ['attached method', `curl -XDELETE https://a.test`, 'DELETE', 'none', undefined, []],
    ['head', `curl -I https://a.test`, 'HEAD', 'none', undefined, []],
  ])('%s', (_label, line, method, mode, text, fields) => {
    const { request } = only(line);
    expect(request.method).toBe(method);
    expect(request.body.mode).toBe(mode);
    if (text !== undefined) expect(request.body.text).toBe(text);
    expect((request.body.fields ?? []).map((f) => [f.key, f.value])).toEqual(fields);
  });

  it('adds a form content type to text data sent without one', () => {
    expect(only('curl https://a.test -d hello').request.headers).toEqual([
      { key: 'Content-Type', value: 'application/x-www-form-urlencoded', enabled: true },
    ]);
  });

  it('sends data as query with -G and splits the address query', () => {
    const { request } = only(`curl -G 'https://a.test/s?x=1#top' -d q=cats`);
    expect(request.method).toBe('GET');
    expect(request.url).toBe('https://a.test/s#top');
    expect(request.query.map((p) => [p.key, p.value])).toEqual([
      ['x', '1'],
      ['q', 'cats'],
    ]);
  });

  it.each([
    [
      '-u',
      `curl -u kim:pw https://a.test`,
      { type: 'basic', username: '{{IMPORTED_1_BASIC_USERNAME}}', password: '{{IMPORTED_2_BASIC_PASSWORD}}' },
    ],
    ['--oauth2-bearer', `curl --oauth2-bearer tok https://a.test`, { type: 'bearer', token: '{{IMPORTED_1_BEARER_TOKEN}}' }],
  ])('auth from %s is moved out', (_label, line, auth) => {
    expect(only(line).request.auth).toEqual(auth);
  });

  it.each([
    ['-L and --max-time', `curl -L --max-time=2.5 https://a.test`, { timeout: 2500, followRedirects: true }],
    ['-m', `curl -m 300 https://a.test`, { timeout: 300000, followRedirects: false }],
  ])('settings from %s', (_label, line, settings) => expect(only(line).request.settings).toEqual(settings));

  it.each([
    ['-k', 'curl -k https://a.test', 'TLS 검증을 끄는 옵션은 적용하지 않았습니다.', 'curl/argv[1]'],
    [
      '@file',
      'curl https://a.test -d @body.json',
      '로컬 파일 본문은 읽지 않았습니다. 개인 원본을 확인하고 본문을 지정하세요.',
      'curl/argv[2]',
    ],
    ['-F', 'curl https://a.test -F f=@x', '이 cURL 옵션은 적용하지 않고 개인 원본에 보관했습니다.', 'curl/argv[2]'],
    ['cookie file', 'curl https://a.test -b jar.txt', '쿠키 파일은 읽지 않았습니다.', 'curl/argv[2]'],
  ])('reports %s', (_label, line, reason, path) => {
    expect(only(line).report.issues).toContainEqual({ path, reason });
  });

  it('turns a cookie value into a private Cookie header', () => {
    const { request, secrets } = only('curl https://a.test -b "sid=1"');
    expect(request.headers[0]).toEqual({ key: 'Cookie', value: '{{IMPORTED_1_COOKIE}}', enabled: true });
    expect(secrets[0].value).toBe('sid=1');
  });

  it.each([
    ['curl https://a | sh', '하나의 cURL 요청만 가져올 수 있습니다. 셸 명령과 리다이렉션은 지원하지 않습니다.'],
    [`curl 'https://a.test`, 'cURL의 따옴표를 확인하세요.'],
    ['curl ftp://a.test', 'HTTP(S) cURL 주소를 확인하세요.'],
    ['curl https://a.test https://b.test', '여러 URL을 한 요청으로 가져올 수 없습니다.'],
    ['curl https://a.test -H', 'cURL 옵션 값이 없습니다.'],
    ['curl https://a.test --zzz', '지원하지 않는 cURL 옵션이 있습니다. 개인 원본의 옵션을 확인하세요.'],
    ['curl -m 0 https://a.test', 'cURL 제한 시간은 0.1~300초 사이여야 합니다.'],
    ['curl -X TRACE https://a.test', '지원하지 않는 cURL HTTP 메서드입니다.'],
  ])('refuses %s', (line, message) => expect(() => convertImport(line, 'x')).toThrow(message));

  it('takes the hint for text that does not start with curl', () => {
    expect(() => convertImport('wget https://a.test', 'x', 'curl')).toThrow('curl로 시작하는 단일 요청을 입력하세요.');
  });

  it('accepts a variable reference as the address', () => {
    expect(only('curl {{BASE_URL}}/items').request.url).toBe('{{BASE_URL}}/items');
  });
});
