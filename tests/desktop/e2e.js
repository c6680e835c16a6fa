#!/usr/bin/env node
// Drives the real desktop program under a virtual display: the page is checked and driven
// through `corvane rpc --method __zint_test_eval` (test mode), a request typed into the page
// reaches a local peer, a second start shows the first window instead of opening another, and
// the quit protocol runs through `corvane maintenance` with a clean and a dirty workspace. The
// screen is kept as build/desktop-workbench.png.
//
//   with-keyring xvfb-run -a -s "-screen 0 1600x1000x24 -fbdir <build>" node e2e.js <corvane> <build>
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { runMain } = require('../support/run-main');

const LIMIT_MS = 240000;
const [executable, buildFolder] = process.argv.slice(2);
const home = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-desktop-')));
const dataFolder = path.join(home, 'data');
const env = Object.assign({}, process.env, { CORVANE_USER_DATA: dataFolder, CORVANE_TEST_MODE: '1' });

function corvane(args) {
  const run = childProcess.spawnSync(executable, args, { env, encoding: 'utf8', timeout: 120000 });
  return { code: run.status, out: run.stdout, err: run.stderr };
}

function rpc(method, params = {}) {
  const run = corvane(['rpc', '--no-start', '--method', method, '--params', JSON.stringify(params)]);
  if (run.code !== 0) throw new Error(method + ' failed: ' + run.err);
  return JSON.parse(run.out);
}

// Asynchronous, so that this process reaps the desktop program it started while maintenance
// waits for it to end (an unreaped child would still answer kill 0).
function corvaneAsync(args) {
  return new Promise((resolve) => {
    childProcess.execFile(executable, args, { env, encoding: 'utf8', timeout: 120000 }, (error, out, err) =>
      resolve({ code: error ? error.code : 0, out, err }));
  });
}

const evaluate = (expression) => rpc('__zint_test_eval', { expression });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, check, limitMs = 60000) {
  const end = Date.now() + limitMs;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      if (Date.now() > end) throw error;
    }
    if (Date.now() > end) throw new Error('gave up waiting for ' + what);
    await sleep(250);
  }
}

function startDesktop() {
  // In a sanitizer build the window's process is not leak-checked: GTK and WebKit keep their
  // memory to the end by design, and the leak checker's tracer cannot stop WebKit's threads.
  const windowEnv = Object.assign({}, env, { ASAN_OPTIONS: [env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':') });
  const child = childProcess.spawn(executable, [], { env: windowEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  // The tail of what it prints, for the message of a failed check.
  child.errText = '';
  child.stderr.on('data', (data) => (child.errText = (child.errText + data).slice(-8000)));
  child.ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

// The virtual display's frame buffer (an XWD image that Xvfb keeps in -fbdir) as a PNG.
function keepScreenshot(target) {
  const xwd = fs.readFileSync(path.join(buildFolder, 'Xvfb_screen0'));
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, colours] =
    [field(0), field(4), field(5), field(7), field(11), field(12), field(19)];
  assert.strictEqual(bitsPerPixel, 32);
  const start = headerSize + colours * 12;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    rows[y * (width * 3 + 1)] = 0;
    for (let x = 0; x < width; x++) {
      const at = start + y * bytesPerLine + x * 4;
      const pixel = byteOrder === 0 ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at);
      const out = y * (width * 3 + 1) + 1 + x * 3;
      rows[out] = (pixel >> 16) & 255;
      rows[out + 1] = (pixel >> 8) & 255;
      rows[out + 2] = pixel & 255;
    }
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  fs.writeFileSync(target, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]));
  // A blank screen is one colour; the workbench is not.
  const colours_ = new Set();
  for (let i = 1; i < rows.length && colours_.size < 20; i += 997) colours_.add(rows.readUIntBE(i, 3));
  assert.ok(colours_.size >= 3, 'the screen shows nothing');
}

async function main() {
  assert.ok(executable && buildFolder, 'usage: e2e.js <corvane> <build folder>');
  // Nothing runs yet: rpc --no-start reports the bridge's error and starts nothing.
  const idle = corvane(['rpc', '--no-start']);
  assert.strictEqual(idle.code, 1);
  assert.match(idle.err, /"error":/);
  assert.strictEqual(corvane(['maintenance']).code, 0, 'maintenance with nothing running');

  const peerSeen = [];
  const peer = http.createServer((req, res) => {
    peerSeen.push(req.method + ' ' + req.url);
    res.setHeader('Content-Type', 'application/json');
    res.end('{"hello":"desktop"}');
  });
  await new Promise((resolve) => peer.listen(0, '127.0.0.1', resolve));

  let desktop = startDesktop();
  try {
    const status = await until('the bridge', () => rpc('__zint_status'));
    assert.strictEqual(status.platform, 'linux');
    assert.strictEqual(status.product, 'corvane');
    assert.strictEqual(fs.statSync(path.join(dataFolder, 'native-bridge.json')).mode & 0o777, 0o600);
    // Written right after the bridge starts.
    await until('application-info.json', () => fs.existsSync(path.join(dataFolder, 'application-info.json')));
    assert.strictEqual(fs.readFileSync(path.join(dataFolder, 'application-path.txt'), 'utf8'), status.executable);
    assert.deepStrictEqual(Object.keys(JSON.parse(fs.readFileSync(path.join(dataFolder, 'application-info.json')))).sort(),
      ['dirty', 'executable', 'name', 'pid', 'platform', 'product', 'ready', 'version', 'visible']);

    await until('the workbench', () => evaluate('!!document.querySelector(".workbench")'));
    assert.strictEqual(evaluate('document.title.length > 0'), true);
    // The page reaches no other origin and no file.
    assert.strictEqual(evaluate('location.protocol'), 'corvane:');
    assert.match(corvane(['rpc', '--no-start', '--method', '__zint_test_eval', '--params',
      JSON.stringify({ expression: 'fetch("http://127.0.0.1:' + peer.address().port + '/escape").then(() => "reached")' })]).err,
    /"error":/);
    assert.ok(!peerSeen.includes('GET /escape'));

    // Type an address into the page and press its send button.
    const url = 'http://127.0.0.1:' + peer.address().port + '/greeting?from=desktop';
    evaluate('(() => { const input = document.querySelector("[aria-label=\\"요청 주소\\"]"); input.value = ' +
      JSON.stringify(url) + '; input.dispatchEvent(new Event("input", { bubbles: true })); return true; })()');
    await sleep(500);
    evaluate('(() => { [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "보내기").click(); ' +
      'return true; })()');
    await until('the peer to be reached', () => peerSeen.includes('GET /greeting?from=desktop'));
    await until('the response on the page', () => evaluate('document.body.innerText.includes("desktop")'));
    await sleep(500);
    keepScreenshot(path.join(buildFolder, 'desktop-workbench.png'));

    // A second start shows the first window and ends; no second window opens.
    const attemptsBefore = rpc('__zint_test_quit_status').attempts;
    const second = childProcess.spawnSync(executable, [], { env, timeout: 60000 });
    assert.strictEqual(second.status, 0);
    assert.strictEqual(rpc('__zint_status').pid, status.pid);
    assert.strictEqual(rpc('__zint_test_quit_status').attempts, attemptsBefore);

    // Dirty workspace, the user keeps working: maintenance is declined (exit 2), nothing printed.
    assert.strictEqual(rpc('get_state').dirty, true);
    rpc('__zint_test_quit_answer', { answer: 'cancel' });
    const declined = await corvaneAsync(['maintenance']);
    assert.strictEqual(declined.code, 2);
    assert.strictEqual(declined.out + declined.err, '');
    const afterDecline = rpc('__zint_test_quit_status');
    assert.strictEqual(afterDecline.approved, false);
    assert.strictEqual(afterDecline.pending, false);

    // Dirty workspace saved on quit: accepted, the process ends, the folder holds the workspace.
    const folder = path.join(home, 'saved');
    rpc('save_workspace', { directory: folder });
    rpc('dispatch', { command: { type: 'update_request', args: { id: rpc('get_state').workspace.requests[0].id,
      patch: { name: 'changed before quitting' } } } });
    assert.strictEqual(rpc('get_state').dirty, true);
    rpc('__zint_test_quit_answer', { answer: 'save' });
    const accepted = await corvaneAsync(['maintenance']);
    assert.strictEqual(accepted.code, 0, accepted.err);
    assert.strictEqual(await desktop.ended, 0, desktop.errText);
    assert.ok(fs.readdirSync(path.join(folder, 'requests')).length > 0);
    assert.ok(!fs.existsSync(path.join(dataFolder, 'native-bridge.json')), 'the bridge file is removed on quit');

    // Clean workspace: the window closes after the flush without a question.
    desktop = startDesktop();
    await until('the bridge again', () => rpc('__zint_status'));
    await until('the workbench again', () => evaluate('!!document.querySelector(".workbench")'));
    rpc('open_workspace', { directory: folder, discardChanges: true });
    assert.strictEqual(rpc('get_state').dirty, false);
    assert.strictEqual((await corvaneAsync(['maintenance'])).code, 0);
    assert.strictEqual(await desktop.ended, 0, desktop.errText);
  } finally {
    desktop.kill();
    peer.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
  process.stdout.write('desktop checks passed\n');
}

runMain(main, LIMIT_MS, 'desktop checks');
