#!/usr/bin/env node
// `corvane docs` end to end: exports the documentation site of a few workspaces with the built
// executable, validates every exported openapi.json with the reference validator
// (@apidevtools/swagger-parser), checks the documents and reports with our own assertions,
// and opens every exported page in headless Chromium to check that Swagger UI shows each
// operation. Also checks that refused exports write nothing and report the exact error.
//
//   node check.js <corvane executable> <build folder>
//
// The validator is installed at a pinned version into <build folder>/swagger-parser-cache on
// first use; the sites of the last run stay in <build folder>/apidocs-check for reading.
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');

const PARSER_PACKAGE = '@apidevtools/swagger-parser';
const PARSER_VERSION = '13.1.0';
const CHROMIUM = '/usr/bin/chromium';
const SITE_FILES = ['index.html', 'openapi.json', 'swagger-ui-bundle.js', 'swagger-ui.css', 'LICENSE', 'NOTICE',
  'README.txt'];
const PAGE_TITLE = 'Corvane · API documentation';

let passed = 0;
let failed = 0;

function installedVersion(cacheFolder) {
  try {
    const manifest = path.join(cacheFolder, 'node_modules', PARSER_PACKAGE, 'package.json');
    return JSON.parse(fs.readFileSync(manifest, 'utf8')).version;
  } catch (ignored) {
    return null;
  }
}

function loadParser(buildFolder) {
  const cacheFolder = path.join(buildFolder, 'swagger-parser-cache');
  if (installedVersion(cacheFolder) !== PARSER_VERSION) {
    process.stdout.write('installing ' + PARSER_PACKAGE + '@' + PARSER_VERSION + ' into ' + cacheFolder + '\n');
    fs.mkdirSync(cacheFolder, { recursive: true });
    const install = childProcess.spawnSync('npm',
      ['install', '--prefix', cacheFolder, '--no-save', '--no-audit', '--no-fund', '--ignore-scripts',
        PARSER_PACKAGE + '@' + PARSER_VERSION],
      { stdio: ['ignore', 'inherit', 'inherit'], timeout: 240000 });
    if (install.status !== 0 || installedVersion(cacheFolder) !== PARSER_VERSION) {
      throw new Error('could not install ' + PARSER_PACKAGE + '@' + PARSER_VERSION + ' with npm (is the registry reachable?)');
    }
  }
  return require(require.resolve(PARSER_PACKAGE, { paths: [cacheFolder] }));
}

function corvane(executable, args) {
  const run = childProcess.spawnSync(executable, args, { encoding: 'utf8', timeout: 60000 });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

// A workspace folder in the layout `corvane` loads; JSON is YAML, so each file is JSON text.
function writeWorkspace(folder, workspace, requests, environments = []) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(path.join(folder, 'requests'), { recursive: true });
  fs.mkdirSync(path.join(folder, 'environments'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'api-workspace.yaml'),
    JSON.stringify(Object.assign({ schema: 1, globals: [], scriptsEnabled: false }, workspace)));
  requests.forEach((r, i) => fs.writeFileSync(path.join(folder, 'requests', r.id + '.yaml'), JSON.stringify(request(r, i))));
  environments.forEach((e) => fs.writeFileSync(path.join(folder, 'environments', e.id + '.yaml'), JSON.stringify(e)));
  return folder;
}

function request(fields, order) {
  return Object.assign({
    method: 'GET', order, query: [], headers: [], variables: [], body: { mode: 'none' }, auth: { type: 'none' },
    settings: {}, tests: [], extract: [], examples: []
  }, fields);
}

// Secrets that the feature workspace holds: none may show anywhere in its site.
const SECRETS = ['gl-secret-4d1f', 'hdr-token-77aa', 'bearer-9f8e7d6c', 'bs-pass-5151', 'qk-3c3c3c', 'ex-refresh-0a0a',
  'url-pw-6262', 'var-secret-8888', 'env-pw-1212', 'key-value-4545'];

function featureWorkspace(folder) {
  const requests = [
    {
      id: 'list-users', name: '사용자 목록', url: '{{baseUrl}}/users?page=1&api_key=qk-3c3c3c',
      description: '페이지 단위로 돌려줍니다.',
      query: [{ key: 'size', value: '20' }, { key: 'sort', value: 'name', enabled: false }],
      headers: [{ key: 'Accept', value: 'application/json' }, { key: 'X-Trace', value: 'trace-1' },
        { key: 'X-Auth-Token', value: 'hdr-token-77aa' }],
      examples: [
        { name: '목록', status: '200', contentType: 'application/json',
          body: JSON.stringify({ items: [{ id: 1, name: '김하늘', active: true, manager: null }], refresh_token: 'ex-refresh-0a0a' }) },
        { name: '깨진 JSON', status: '500', contentType: 'application/json', body: '{oops' },
        { name: '상태 없음', body: 'x' }
      ],
      tests: [{ type: 'status', expected: 200 }]
    },
    {
      id: 'get-user', name: '사용자 조회', url: '{{baseUrl}}/users/:userId',
      auth: { type: 'bearer', token: 'Bearer bearer-9f8e7d6c' },
      examples: [{ name: '찾음', status: 'default', contentType: 'application/json', body: '{"id":1}' }],
      scripts: { preRequest: 'pm.variables.set("x", 1)', tests: '' }
    },
    {
      id: 'create-user', name: '</script><script>document.title="pwned"</script>', method: 'POST',
      url: 'https://admin:url-pw-6262@api.example.com/v1/users',
      headers: [{ key: 'Content-Type', value: 'application/json' }],
      body: { mode: 'json', text: JSON.stringify({ name: '이바다', password: 'bs-pass-5151', tags: ['a'] }) },
      auth: { type: 'basic', username: 'admin', password: 'url-pw-6262' },
      variables: [{ key: 'session', value: 'var-secret-8888', secret: true }],
      examples: [{ name: '만듦', status: '201', contentType: 'application/json', body: '{"id":2}' }]
    },
    {
      id: 'upload-note', name: '메모 올리기', method: 'PUT', url: '{{baseUrl}}/notes/{{noteId}}.txt',
      headers: [{ key: 'Content-Type', value: 'text/markdown' }],
      body: { mode: 'text', text: '# 제목\nsession {{session}}' },
      auth: { type: 'apiKey', key: 'X-Api-Key', value: 'key-value-4545', in: 'header' }
    },
    {
      id: 'login', name: '로그인', method: 'POST', url: '{{baseUrl}}/login',
      body: { mode: 'urlencoded', fields: [{ key: 'user', value: 'kim' }, { key: 'password', value: 'bs-pass-5151' }] },
      auth: { type: 'apiKey', key: 'token', value: 'key-value-4545', in: 'query' }
    },
    {
      id: 'graphql', name: 'GraphQL 질의', method: 'POST', protocol: 'graphql', url: '{{baseUrl}}/graphql',
      body: { mode: 'graphql', query: 'query Me { me { id } }', variables: '{"id": 7}' },
      auth: { type: 'api-key', key: 'X-Key' }
    },
    { id: 'zz-duplicate', name: '겹치는 경로', url: '{{baseUrl}}/users/{{otherId}}' },
    { id: 'socket', name: '소켓', url: 'wss://api.example.com/socket', protocol: 'websocket' },
    { id: 'delete-user', name: '사용자 삭제', method: 'DELETE', url: '{{secretBase}}/users/{{userId}}' }
  ];
  const environments = [{ id: 'local', name: '로컬', values: [{ key: 'password', value: 'env-pw-1212' }] }];
  return writeWorkspace(folder, {
    id: 'features', name: '기능 모음 API',
    globals: [{ key: 'baseUrl', value: 'https://api.example.com/v1' }, { key: 'userId', value: '42' },
      { key: 'api_token', value: 'gl-secret-4d1f' }, { key: 'secretBase', value: '', secret: true }]
  }, requests, environments);
}

function emptyWorkspace(folder) {
  return writeWorkspace(folder, { id: 'empty', name: '빈 작업공간' },
    [{ id: 'socket', name: '소켓만', url: 'wss://echo.example.com', protocol: 'websocket' }]);
}

function operationsOf(document) {
  const out = [];
  for (const [p, methods] of Object.entries(document.paths)) {
    for (const [method, operation] of Object.entries(methods)) out.push({ path: p, method, operation });
  }
  return out;
}

function decodeEntities(text) {
  return text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

// The page after Swagger UI ran: its title and the operations it shows in its container.
function renderedPage(indexFile, profileFolder) {
  const run = childProcess.spawnSync(CHROMIUM,
    ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--user-data-dir=' + profileFolder,
      '--virtual-time-budget=15000', '--dump-dom', 'file://' + indexFile],
    { encoding: 'utf8', timeout: 120000, maxBuffer: 64 * 1024 * 1024 });
  if (run.status !== 0) throw new Error('chromium failed (' + run.status + '): ' + (run.stderr || '').slice(-2000));
  const dom = run.stdout;
  const title = decodeEntities((dom.match(/<title>([^<]*)<\/title>/) || [])[1] || '');
  const start = dom.indexOf('<div id="swagger-ui"');
  assert.ok(start >= 0, 'the page has no Swagger UI container');
  const container = dom.slice(start);
  const summaries = [...container.matchAll(/class="opblock-summary-description"[^>]*>([^<]*)</g)].map((m) => decodeEntities(m[1]));
  const paths = [...container.matchAll(/class="opblock-summary-path"[^>]*data-path="([^"]*)"/g)].map((m) => decodeEntities(m[1]));
  const methods = [...container.matchAll(/class="opblock-summary-method"[^>]*>([^<]*)</g)].map((m) => m[1]);
  return { title, summaries, paths, methods, container };
}

async function checkSite(name, parser, executable, workspace, output, expect) {
  const run = corvane(executable, ['docs', '--workspace', workspace, '--output', output]);
  assert.strictEqual(run.status, 0, name + ': docs failed: ' + run.err);
  assert.strictEqual(run.err, '');
  const report = JSON.parse(run.out);
  assert.strictEqual(run.out.endsWith('\n'), true);
  assert.deepStrictEqual(Object.keys(report).sort(), ['directory', 'files', 'issues', 'operations']);
  assert.strictEqual(report.directory, output);
  assert.deepStrictEqual(report.files, SITE_FILES);
  assert.deepStrictEqual(fs.readdirSync(output).sort(), [...SITE_FILES].sort());

  const jsonFile = path.join(output, 'openapi.json');
  const document = JSON.parse(fs.readFileSync(jsonFile, 'utf8'));
  // The reference validator: structure, references and the OpenAPI schema itself.
  await parser.validate(JSON.parse(JSON.stringify(document)));
  await parser.validate(jsonFile);

  assert.strictEqual(document.openapi, '3.0.3');
  const operations = operationsOf(document);
  assert.strictEqual(report.operations, operations.length, name + ': operation count');
  for (const { path: p, operation } of operations) {
    assert.ok(/^request_[A-Za-z0-9_-]+$/.test(operation.operationId), operation.operationId);
    const declared = (operation.parameters || []).filter((x) => x.in === 'path').map((x) => x.name);
    const templated = [...p.matchAll(/\{([^{}]+)\}/g)].map((m) => m[1]);
    assert.deepStrictEqual(declared, templated, name + ': path parameters of ' + p);
  }

  const page = renderedPage(path.join(output, 'index.html'), path.join(output, '..', name + '-chromium-profile'));
  assert.strictEqual(page.title, PAGE_TITLE, name + ': the page title changed');
  const expected = operations.map((o) => o.operation.summary).sort();
  assert.deepStrictEqual(page.summaries.slice().sort(), expected, name + ': operations shown by Swagger UI');
  assert.deepStrictEqual(page.paths.slice().sort(), operations.map((o) => o.path).sort());
  assert.deepStrictEqual(page.methods.map((m) => m.toLowerCase()).sort(), operations.map((o) => o.method).sort());
  await expect(report, document, output, page);
}

async function main() {
  const [executable, buildFolder] = process.argv.slice(2);
  if (!executable || !buildFolder) throw new Error('usage: node check.js <corvane executable> <build folder>');
  const parser = loadParser(buildFolder);
  const work = path.resolve(buildFolder, 'apidocs-check');
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });

  const cases = [
    ['bundled example', () => path.resolve(__dirname, '../../examples/demo'), async (report, document) => {
      assert.ok(report.operations >= 3);
      assert.strictEqual(document.info.title.length > 0, true);
    }],
    ['feature workspace', () => featureWorkspace(path.join(work, 'features-ws')), async (report, document, output) => {
      const texts = ['openapi.json', 'index.html', 'README.txt'].map((f) => fs.readFileSync(path.join(output, f), 'utf8'));
      for (const secret of SECRETS) {
        texts.forEach((text, i) => assert.ok(!text.includes(secret), secret + ' leaked into file ' + i));
      }
      assert.ok(!texts[1].includes('</script><script>document.title'), 'the summary broke out of the script element');
      assert.strictEqual(report.operations, 7);
      assert.deepStrictEqual(document.servers.map((s) => s.url), ['https://api.example.com', '/']);
      const get = document.paths['/v1/users/{userId}'].get;
      assert.deepStrictEqual(get.parameters[0], { name: 'userId', in: 'path', required: true, schema: { type: 'string' }, example: '42' });
      assert.deepStrictEqual(get.security, [{ bearerAuth: [] }]);
      const list = document.paths['/v1/users'].get;
      assert.deepStrictEqual(list.parameters.map((x) => x.in + ':' + x.name),
        ['query:api_key', 'query:page', 'query:size', 'header:X-Trace']);
      assert.strictEqual(list.responses['200'].content['application/json'].examples.example_1.value.refresh_token, '[REDACTED]');
      assert.strictEqual(typeof list.responses['500'].content['application/json'].examples.example_2.value, 'string');
      const schemes = document.components.securitySchemes;
      assert.deepStrictEqual(Object.keys(schemes).sort(), ['apiKey_login', 'apiKey_upload-note', 'basicAuth', 'bearerAuth']);
      assert.deepStrictEqual(schemes.apiKey_login, { type: 'apiKey', in: 'query', name: 'token' });
      assert.ok(document.paths['/v1/notes/{noteId}.txt'].put.requestBody.content['text/markdown']);
      assert.ok(document.paths['/users/{userId}'].delete, 'a secret base address leaves a relative path');
      const reasons = report.issues.map((i) => (i.requestId || '') + ' ' + i.path + ': ' + i.reason);
      for (const wanted of [
        'list-users examples/body: JSON 응답 예시의 문법을 확인하세요. 문자열 예시로 내보냈습니다',
        'list-users examples/status: HTTP 상태 코드가 올바르지 않은 응답 예시를 생략했습니다',
        'list-users tests: 실행 검사와 응답 변수 추출은 OpenAPI에 변환하지 않았습니다',
        'get-user scripts: 실행 스크립트는 API 문서에 포함하지 않았습니다',
        'create-user url: 주소의 사용자 이름과 비밀번호를 문서에서 제거했습니다',
        'graphql body: GraphQL 실행 본문을 HTTP JSON 예시로 내보냈으며 GraphQL 스키마는 포함하지 않았습니다',
        'graphql auth: 지원하지 않는 인증 헬퍼를 문서에서 생략했습니다',
        'zz-duplicate url: 같은 HTTP 메서드와 경로 패턴이 겹쳐 뒤의 요청을 생략했습니다',
        'socket protocol: HTTP 이외의 프로토콜은 OpenAPI 작업으로 내보내지 않았습니다',
        'delete-user url: 주소 변수의 공개 기본값이 없어 상대 경로로 내보냈습니다']) {
        assert.ok(reasons.includes(wanted), 'missing issue: ' + wanted + '\n' + reasons.join('\n'));
      }
    }],
    ['empty workspace', () => emptyWorkspace(path.join(work, 'empty-ws')), async (report, document, output, page) => {
      assert.strictEqual(report.operations, 0);
      assert.deepStrictEqual(document.paths, {});
      assert.deepStrictEqual(document.servers, [{ url: '/' }]);
      assert.ok(page.container.includes('No operations defined in spec!'));
    }]
  ];

  for (const [name, makeWorkspace, expect] of cases) {
    try {
      await checkSite(name, parser, executable, makeWorkspace(), path.join(work, name.replace(/ /g, '-'), 'site'), expect);
      passed++;
      process.stdout.write('ok   ' + name + '\n');
    } catch (error) {
      failed++;
      process.stdout.write('FAIL ' + name + ': ' + (error.stack || error) + '\n');
    }
  }

  // Refusals: the exact error on standard error, exit 1, and nothing written.
  try {
    const ws = featureWorkspace(path.join(work, 'refusals-ws'));
    const occupied = path.join(work, 'occupied');
    fs.mkdirSync(occupied, { recursive: true });
    fs.writeFileSync(path.join(occupied, '.keep'), '');
    const refusals = [
      [['docs', '--output', path.join(work, 'x')], '--workspace 폴더를 지정하세요'],
      [['docs', '--workspace', ws, '--output', path.join(work, 'x'), 'extra'], '--workspace 폴더를 지정하세요'],
      [['docs', '--workspace', ws], '문서를 저장할 새 폴더를 선택하세요'],
      [['docs', '--workspace', ws, '--output', occupied], '기존 파일이 있는 폴더에는 덮어쓰지 않습니다. 새 폴더를 선택하세요'],
      [['docs', '--workspace', path.join(work, 'no-such-folder'), '--output', path.join(work, 'x')], null]
    ];
    for (const [args, message] of refusals) {
      const run = corvane(executable, args);
      assert.strictEqual(run.status, 1, args.join(' '));
      assert.strictEqual(run.out, '');
      const error = JSON.parse(run.err);
      if (message) assert.deepStrictEqual(error, { error: message });
      else assert.ok(typeof error.error === 'string' && error.error.length > 0);
    }
    assert.ok(!fs.existsSync(path.join(work, 'x')));
    assert.deepStrictEqual(fs.readdirSync(occupied), ['.keep']);
    assert.strictEqual(corvane(executable, ['docs', '--no-such-flag']).status, 2);
    passed++;
    process.stdout.write('ok   refused exports\n');
  } catch (error) {
    failed++;
    process.stdout.write('FAIL refused exports: ' + (error.stack || error) + '\n');
  }

  process.stdout.write(passed + ' passed, ' + failed + ' failed\n');
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  process.stderr.write((error.stack || String(error)) + '\n');
  process.exit(1);
});
