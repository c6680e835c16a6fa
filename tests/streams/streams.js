#!/usr/bin/env node
// Runs WebSocket and server-sent events requests through `corvane serve` (start_request,
// get_job, send_socket, cancel_job) and `corvane run` against peers nobody here wrote: a
// WebSocket server on the `ws` package and a server-sent events server on Python's standard
// library, both on 127.0.0.1. Checks what the job records while the stream runs and after.
//
//   node streams.js <corvane executable> <build folder>
//
// `ws` is installed at a pinned version into <build folder>/ws-cache on first use.
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const WS_PACKAGE = 'ws';
const WS_VERSION = '8.23.0';
const TOKEN = 'tok-stream-7f3a9c';

function loadWs(buildFolder) {
  const cacheFolder = path.join(buildFolder, 'ws-cache');
  const manifest = path.join(cacheFolder, 'node_modules', WS_PACKAGE, 'package.json');
  const installed = () => { try { return JSON.parse(fs.readFileSync(manifest, 'utf8')).version; } catch (e) { return null; } };
  if (installed() !== WS_VERSION) {
    fs.mkdirSync(cacheFolder, { recursive: true });
    const install = childProcess.spawnSync('npm',
      ['install', '--prefix', cacheFolder, '--no-save', '--no-audit', '--no-fund', WS_PACKAGE + '@' + WS_VERSION],
      { stdio: ['ignore', 'inherit', 'inherit'], timeout: 240000 });
    if (install.status !== 0 || installed() !== WS_VERSION) throw new Error('could not install ws@' + WS_VERSION);
  }
  return require(require.resolve(WS_PACKAGE, { paths: [cacheFolder] }));
}

// The WebSocket peer: its behaviour is chosen by the path.
function startWebSocketPeer(ws) {
  const server = http.createServer();
  const wss = new ws.WebSocketServer({ noServer: true, maxPayload: 8 * 1024 * 1024 });
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/refuse') {
      socket.end('HTTP/1.1 401 Unauthorized\r\nContent-Type: text/plain\r\nX-Seen: ' + req.headers.authorization +
        '\r\nContent-Length: 25\r\nConnection: close\r\n\r\nrefused for ' + TOKEN.slice(0, 13));
      return;
    }
    if (url.pathname === '/hang') return;  // never answers the handshake
    wss.handleUpgrade(req, socket, head, (client) => serve(client, url, req));
  });
  function serve(client, url, req) {
    switch (url.pathname) {
      case '/echo':
        client.on('message', (data, binary) => {
          if (data.toString() === 'bye') return client.close(1000, 'bye ' + TOKEN);
          client.send(binary ? data : 'echo ' + data.toString());
        });
        break;
      case '/secret':
        client.send('auth ' + req.headers.authorization + ' at ' + req.url);
        client.send(JSON.stringify({ password: 'hunter2', token: TOKEN, list: [TOKEN] }));
        client.send(Buffer.from('binary ' + TOKEN), { binary: true });
        client.close(1001);
        break;
      case '/flood':
        for (let i = 0; i < 5; i++) client.send('m' + i);
        break;
      case '/big':
        client.send('x'.repeat(2 * 1024 * 1024));
        break;
      case '/abnormal':
        client.close(1011, 'server broke');
        break;
      case '/silent':
        break;
    }
  }
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function startSsePeer() {
  const child = childProcess.spawn('python3', [path.join(__dirname, 'sse_server.py'), TOKEN],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.stdout.once('data', (chunk) => resolve({ child, port: Number(String(chunk).trim()) }));
  });
}

// The gRPC peer of the gRPC library's own tests (@grpc/grpc-js with reflection); it prints its
// ports as one line and runs until its standard input closes.
function startGrpcPeer(buildFolder) {
  const child = childProcess.spawn('node', [path.join(__dirname, '..', 'grpc', 'peer.js'), buildFolder],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (data) => {
      text += data;
      if (text.includes('\n')) resolve({ child, port: JSON.parse(text.slice(0, text.indexOf('\n'))).port });
    });
    child.on('exit', (code) => reject(new Error('the gRPC peer ended with ' + code)));
  });
}

function startService(executable, root, dataFolder) {
  const env = Object.assign({}, process.env);
  delete env.CORVANE_SERVER_TOKEN;
  const child = childProcess.spawn(executable, ['serve', '--port', '0', '--root', root, '--data-dir', dataFolder],
    { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const end = output.indexOf('\n');
      if (end >= 0 && !child.started) {
        child.started = true;
        resolve({ startup: JSON.parse(output.slice(0, end)), child });
      }
    });
  });
}

async function rpc(service, method, params) {
  const response = await fetch(service.url + '/rpc', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + service.token },
    body: JSON.stringify({ method, params })
  });
  const answer = await response.json();
  if (answer.error) throw new Error(method + ': ' + answer.error);
  return answer.result;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(service, id, until) {
  for (let i = 0; i < 600; i++) {
    const job = await rpc(service, 'get_job', { id });
    if (until(job)) return job;
    await sleep(50);
  }
  throw new Error('job ' + id + ' did not reach the expected state');
}

async function runJob(service, requestId) {
  const started = await rpc(service, 'start_request', { requestId });
  return waitFor(service, started.id, (job) => job.status !== 'running');
}

function request(id, protocol, url, extra) {
  return Object.assign({ id, name: id, protocol, method: 'GET', url, order: 1, query: [], headers: [], variables: [],
    body: { mode: 'none', text: '' }, auth: { type: 'bearer', token: '{{token}}' }, settings: { timeout: 20000 },
    tests: [], extract: [] }, extra || {});
}

function assertNoToken(value, what) {
  const text = JSON.stringify(value);
  assert.ok(!text.includes(TOKEN), what + ' shows the token: ' + text);
  assert.ok(!text.includes(encodeURIComponent(TOKEN)), what + ' shows the escaped token');
}

async function main() {
  const [executable, buildFolder] = process.argv.slice(2);
  if (!executable || !buildFolder) throw new Error('usage: streams.js <corvane executable> <build folder>');
  const ws = loadWs(buildFolder);
  const wsPeer = await startWebSocketPeer(ws);
  const sse = await startSsePeer();
  const grpcPeer = await startGrpcPeer(buildFolder);
  const wsBase = 'ws://127.0.0.1:' + wsPeer.address().port;
  const sseBase = 'http://127.0.0.1:' + sse.port;

  const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-streams-')));
  const root = path.join(folder, 'root');
  const workspace = path.join(root, 'ws');
  fs.mkdirSync(path.join(workspace, 'requests'), { recursive: true });
  fs.writeFileSync(path.join(workspace, 'api-workspace.yaml'), JSON.stringify({ schema: 1, id: 'streams', name: 'streams',
    globals: [{ key: 'token', value: TOKEN }], scriptsEnabled: false }));
  const requests = [
    request('ws-echo', 'websocket', wsBase + '/echo', { body: { mode: 'text', text: 'first ' + TOKEN } }),
    request('ws-secret', 'websocket', wsBase + '/secret?access_token={{token}}&q=' + TOKEN),
    request('ws-refuse', 'ws', wsBase + '/refuse'),
    request('ws-flood', 'ws', wsBase + '/flood', { stream: { maxMessages: 2, durationMs: 0 } }),
    request('ws-big', 'ws', wsBase + '/big'),
    request('ws-abnormal', 'ws', wsBase + '/abnormal'),
    request('ws-silent', 'ws', wsBase + '/silent'),
    request('ws-duration', 'ws', wsBase + '/silent', { stream: { maxMessages: 0, durationMs: 300 } }),
    request('ws-hang', 'ws', wsBase + '/hang', { settings: { timeout: 500 } }),
    request('ws-reserved', 'ws', wsBase + '/echo', { headers: [{ key: 'sec-websocket-KEY', value: 'x' }] }),
    request('sse-events', 'sse', sseBase + '/events'),
    request('sse-longline', 'sse', sseBase + '/longline'),
    request('sse-json', 'sse', sseBase + '/json'),
    request('sse-refused', 'sse', sseBase + '/refused'),
    request('sse-silent', 'sse', sseBase + '/silent', { settings: { timeout: 500 } }),
    request('grpc-hello', 'grpc', 'grpc://127.0.0.1:' + grpcPeer.port, {
      body: { mode: 'json', text: '{"name": "{{token}}"}' }, grpc: { method: 'demo.v1.Greeter/Hello', protoFiles: [] } })
  ];
  for (const r of requests) fs.writeFileSync(path.join(workspace, 'requests', r.id + '.yaml'), JSON.stringify(r));

  const { startup, child } = await startService(executable, root, path.join(folder, 'data'));
  const service = { url: startup.url, token: fs.readFileSync(startup.tokenFile, 'utf8') };
  try {
    await rpc(service, 'open_workspace', { directory: workspace, discardChanges: true });

    // An exchange: events show while the socket is open, send_socket feeds it, "bye" closes it.
    const started = await rpc(service, 'start_request', { requestId: 'ws-echo' });
    let job = await waitFor(service, started.id, (j) => j.events.some((e) => e.direction === 'received'));
    assert.strictEqual(job.status, 'running');
    assert.deepStrictEqual(job.events.map((e) => e.kind), ['open', 'message', 'message']);
    assert.strictEqual(job.events[2].data, 'echo first [REDACTED]');
    await rpc(service, 'send_socket', { id: started.id, message: 'second' });
    await waitFor(service, started.id, (j) => j.events.some((e) => e.data === 'echo second'));
    await rpc(service, 'send_socket', { id: started.id, message: 'bye' });
    job = await waitFor(service, started.id, (j) => j.status !== 'running');
    assert.strictEqual(job.status, 'done', JSON.stringify(job));
    const closeEvent = job.events[job.events.length - 1];
    assert.strictEqual(closeEvent.kind, 'close');
    assert.strictEqual(closeEvent.data, '연결이 종료됐습니다');
    const echo = job.results[0];
    assert.strictEqual(echo.method, 'WEBSOCKET');
    assert.strictEqual(echo.status, 101);
    assert.strictEqual(echo.statusText, '101 Switching Protocols');
    assert.ok(!echo.error, echo.error);
    assert.strictEqual(echo.body, 'echo first [REDACTED]\necho second');
    await assert.rejects(rpc(service, 'send_socket', { id: started.id, message: 'late' }), /실행 중인 소켓이 없습니다/);

    // The token is hidden in the URL, the handshake, every message and the binary frame.
    job = await runJob(service, 'ws-secret');
    assertNoToken(job, 'ws-secret');
    const secret = job.results[0];
    assert.ok(!secret.error, secret.error);
    assert.match(secret.url, /access_token=%5BREDACTED%5D/);
    const received = job.events.filter((e) => e.direction === 'received');
    assert.strictEqual(received[0].data, 'auth [REDACTED] at /secret?access_token=[REDACTED]&q=[REDACTED]');
    assert.strictEqual(received[1].data, '{"list":["[REDACTED]"],"password":"[REDACTED]","token":"[REDACTED]"}');
    assert.strictEqual(received[2].encoding, 'base64');
    assert.strictEqual(Buffer.from(received[2].data, 'base64').toString(), 'binary [REDACTED]');
    assert.strictEqual(job.events[job.events.length - 1].kind, 'close');

    // A refused handshake keeps its status, headers and body.
    const refused = (await runJob(service, 'ws-refuse')).results[0];
    assert.strictEqual(refused.status, 401);
    assert.strictEqual(refused.body, 'refused for tok-stream-7f');
    assert.ok(refused.headers.some((h) => h.key === 'X-Seen' && h.value === '[REDACTED]'), JSON.stringify(refused));
    assert.ok(refused.error);

    // Limits end the stream without an error.
    job = await runJob(service, 'ws-flood');
    assert.strictEqual(job.status, 'done');
    assert.ok(!job.results[0].error, job.results[0].error);
    assert.strictEqual(job.events.filter((e) => e.direction === 'received').length, 2);

    // An oversize frame and an abnormal close end with the client's error text.
    for (const id of ['ws-big', 'ws-abnormal']) {
      const result = (await runJob(service, id)).results[0];
      assert.ok(result.error && result.error !== '요청 시간이 초과됐습니다', id + ': ' + result.error);
    }
    // The reserved header is refused before connecting.
    assert.strictEqual((await runJob(service, 'ws-reserved')).results[0].error,
      'WebSocket 연결용 자동 헤더는 직접 지정하지 마세요');

    // A stream duration and a peer that never answers end with the time-out text.
    for (const id of ['ws-duration', 'ws-hang', 'sse-silent']) {
      assert.strictEqual((await runJob(service, id)).results[0].error, '요청 시간이 초과됐습니다', id);
    }

    // Cancelling a silent socket gives a cancelled job without an error in the result.
    const silent = await rpc(service, 'start_request', { requestId: 'ws-silent' });
    await waitFor(service, silent.id, (j) => j.events.length > 0);
    await rpc(service, 'cancel_job', { id: silent.id });
    job = await waitFor(service, silent.id, (j) => j.status !== 'running');
    assert.strictEqual(job.status, 'cancelled');
    assert.ok(!job.results[0] || !job.results[0].error, JSON.stringify(job));

    // Server-sent events: BOM, CRLF, an event name, JSON scrubbing, an undispatched tail.
    job = await runJob(service, 'sse-events');
    assertNoToken(job, 'sse-events');
    const events = job.events.filter((e) => e.kind === 'event');
    assert.deepStrictEqual(events.map((e) => [e.type, e.data, e.id]),
      [['message', 'auth [REDACTED]', '1'], ['note', '{"n":1,"password":"[REDACTED]"}', '1']]);
    assert.strictEqual(job.events[job.events.length - 1].data, '이벤트 스트림이 종료됐습니다');
    assert.strictEqual(job.results[0].statusText, '200 OK');

    assert.strictEqual((await runJob(service, 'sse-longline')).results[0].error, 'SSE 한 줄은 최대 1MB입니다');
    assert.strictEqual((await runJob(service, 'sse-json')).results[0].error,
      'SSE 응답은 text/event-stream 형식이어야 합니다');
    const sseRefused = (await runJob(service, 'sse-refused')).results[0];
    assert.strictEqual(sseRefused.error, 'SSE 서버가 성공 응답을 반환하지 않았습니다');
    assert.strictEqual(sseRefused.status, 403);
    assert.strictEqual(sseRefused.body, 'no entry for [REDACTED]');

    // gRPC through reflection: the token travels as metadata and in the message, and the
    // peer's echo of both is hidden.
    job = await runJob(service, 'grpc-hello');
    assertNoToken(job, 'grpc-hello');
    assert.strictEqual(job.status, 'done', JSON.stringify(job));
    assert.deepStrictEqual(job.events.map((e) => [e.kind, e.type]),
      [['open', 'demo.v1.Greeter/Hello'], ['message', 'json'], ['close', 'OK']]);
    // The writer includes fields left at their default values.
    assert.strictEqual(job.events[1].data, '{"count":0,"done":false,"message":"hello [REDACTED]","numbers":[]}');
    const grpcResult = job.results[0];
    assert.strictEqual(grpcResult.status, 0, JSON.stringify(grpcResult));
    const seen = grpcResult.headers.find((h) => h.key.toLowerCase() === 'x-seen-authorization');
    assert.ok(seen && seen.value.includes('[REDACTED]'), JSON.stringify(grpcResult.headers));

    // `corvane run` runs a stream and prints its result.
    const run = childProcess.spawnSync(executable, ['run', '--workspace', workspace, '--request', 'sse-events',
      '--data-dir', path.join(folder, 'data-run')], { encoding: 'utf8', timeout: 60000 });
    assert.ok(run.stdout.includes('auth [REDACTED]'), run.stdout + run.stderr);
    assert.ok(!run.stdout.includes(TOKEN));
  } finally {
    child.kill('SIGTERM');
    sse.child.kill('SIGTERM');
    grpcPeer.child.stdin.end();
    wsPeer.close();
  }
  process.stdout.write('streams: all checks passed\n');
  process.exit(0);
}

main().catch((error) => {
  process.stderr.write((error && error.stack) || String(error));
  process.stderr.write('\n');
  process.exit(1);
});
