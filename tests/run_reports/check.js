#!/usr/bin/env node
// The reports of `corvane run` read by real consumers: a run against a local peer, with its
// secret only in the environment (no credential store), writes a JUnit file and an HTML page.
// The JUnit file is read and merged by junit-report-merger (installed at a pinned version
// into <build folder>/junit-merger-cache on first use), whose totals must match ours; the
// page is opened in headless Chromium (playwright-core of the frontend, Debian's chromium),
// which must show the totals, fetch nothing, and hold no secret.
//
//   node check.js <corvane executable> <build folder> <frontend folder>
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');

const MERGER_PACKAGE = 'junit-report-merger';
const MERGER_VERSION = '9.0.4';
const CHROMIUM = '/usr/bin/chromium';
const SECRET = 'ci-secret-<&>-8a7b6c5d';

function installedVersion(cacheFolder) {
  try {
    return JSON.parse(fs.readFileSync(path.join(cacheFolder, 'node_modules', MERGER_PACKAGE, 'package.json'), 'utf8'))
      .version;
  } catch (ignored) {
    return null;
  }
}

function loadMerger(buildFolder) {
  const cacheFolder = path.join(buildFolder, 'junit-merger-cache');
  if (installedVersion(cacheFolder) !== MERGER_VERSION) {
    process.stdout.write('installing ' + MERGER_PACKAGE + '@' + MERGER_VERSION + ' into ' + cacheFolder + '\n');
    fs.mkdirSync(cacheFolder, { recursive: true });
    const install = childProcess.spawnSync('npm',
      ['install', '--prefix', cacheFolder, '--no-save', '--no-audit', '--no-fund', '--ignore-scripts',
        MERGER_PACKAGE + '@' + MERGER_VERSION],
      { stdio: ['ignore', 'inherit', 'inherit'], timeout: 240000 });
    if (install.status !== 0 || installedVersion(cacheFolder) !== MERGER_VERSION) {
      throw new Error('could not install ' + MERGER_PACKAGE + '@' + MERGER_VERSION + ' with npm (is the registry reachable?)');
    }
  }
  const resolve = (name) => require.resolve(name, { paths: [path.join(cacheFolder, 'node_modules', MERGER_PACKAGE)] });
  return { merger: require(resolve(MERGER_PACKAGE)), xmlbuilder2: resolve('xmlbuilder2') };
}

// A peer that answers /ok with the X-Token header it received, /missing with 404, and
// closes the connection on /broken so that the request cannot complete.
function startPeer(received) {
  const server = http.createServer((req, res) => {
    received.push(req.headers['x-token']);
    if (req.url === '/broken') return req.socket.destroy();
    res.writeHead(req.url === '/missing' ? 404 : 200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ token: req.headers['x-token'], path: req.url }));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function writeWorkspace(folder, port) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(path.join(folder, 'requests'), { recursive: true });
  fs.mkdirSync(path.join(folder, 'environments'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'api-workspace.yaml'), JSON.stringify({
    schema: 1, id: 'reports-ws', name: 'reports', scriptsEnabled: false,
    globals: [{ key: 'token', value: '', secret: true }]
  }));
  const request = (id, name, order, urlPath, tests) => fs.writeFileSync(path.join(folder, 'requests', id + '.yaml'),
    JSON.stringify({
      id, name, order, method: 'GET', url: 'http://127.0.0.1:' + port + urlPath, query: [],
      headers: [{ key: 'X-Token', value: '{{token}}' }], variables: [], body: { mode: 'none' }, auth: { type: 'none' },
      settings: {}, tests, extract: [], examples: []
    }));
  request('ok', '성공 <요청>', 0, '/ok', [{ type: 'status', expected: 200 }]);
  request('missing', '없는 자원', 1, '/missing', [{ type: 'status', expected: 200 }]);
  request('broken', '끊긴 연결', 2, '/broken', []);
}

// Runs asynchronously, since the peer answers from this same process.
function runCorvane(executable, args, home) {
  // A CI-like environment: no session bus, so no credential store can be reached.
  const env = { PATH: '/usr/bin:/bin', HOME: home, CORVANE_SECRET_token: SECRET };
  return new Promise((resolve, reject) => {
    const child = childProcess.spawn(executable, ['run', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => { stdout += chunk; });
    child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}

function checkNoSecret(label, text) {
  assert.ok(!text.includes(SECRET), label + ' shows the secret');
  assert.ok(!text.includes('8a7b6c5d'), label + ' shows part of the secret');
}

async function checkJUnit(file, merger, xmlbuilder2) {
  const xml = fs.readFileSync(file, 'utf8');
  checkNoSecret('the JUnit file', xml);
  // The consumer parses the file and rolls the suites up into its own totals.
  const merged = await merger.mergeToString([xml]);
  const { create } = await import(xmlbuilder2);
  const totals = create(merged).end({ format: 'object' }).testsuites;
  assert.strictEqual(totals['@tests'], '3', 'tests counted by the consumer');
  assert.strictEqual(totals['@failures'], '1');
  assert.strictEqual(totals['@errors'], '1');

  // The object form keeps markup escaped in its texts.
  const unescape = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'").replace(/&amp;/g, '&');
  const ours = create(xml).end({ format: 'object' }).testsuites;
  assert.strictEqual(ours['@tests'], '3');
  const suites = [].concat(ours.testsuite);
  assert.deepStrictEqual(suites.map((s) => unescape(s['@name'])), ['성공 <요청>', '없는 자원', '끊긴 연결']);
  for (const suite of suites) assert.match(suite['@time'], /^\d+\.\d{3}$/, 'time in seconds');
  const failure = [].concat(suites[1].testcase)[0].failure;
  assert.strictEqual(failure['@message'], 'expected 200, actual 404');
  assert.strictEqual(unescape(failure['#']), 'expected: 200\nactual: 404');
  const error = [].concat(suites[2].testcase)[0].error;
  assert.strictEqual(error['@type'], 'request');
  assert.ok(error['@message'].length > 0);
}

async function checkHtml(file, frontendFolder) {
  const html = fs.readFileSync(file, 'utf8');
  checkNoSecret('the HTML page', html);
  assert.ok(!/<script|<link|src=|@import|url\(/i.test(html), 'the page loads nothing from elsewhere');
  const { chromium } = require(require.resolve('playwright-core', { paths: [frontendFolder] }));
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    const fetched = [];
    page.on('request', (request) => fetched.push(request.url()));
    await page.goto('file://' + file);
    const text = async (selector) => (await page.textContent(selector)).trim();
    assert.strictEqual(await text('#total-requests'), '요청 3');
    assert.strictEqual(await text('#total-passed'), '통과 1');
    assert.strictEqual(await text('#total-failed'), '실패 2');
    assert.strictEqual(await text('#total-checks'), '검사 1/2');
    assert.strictEqual(await page.locator('tr.request').count(), 3);
    assert.strictEqual(await page.locator('tr.request td.fail').count(), 2);
    // The preview of the first response shows where the secret was, hidden.
    const preview = await page.locator('tr.request pre').first().textContent();
    assert.ok(preview.includes('[REDACTED]'), preview);
    checkNoSecret('the rendered page', await page.content());
    checkNoSecret('the page text', await page.locator('body').innerText());
    assert.deepStrictEqual(fetched, ['file://' + file], 'the page fetched something else');
  } finally {
    await browser.close();
  }
}

async function main() {
  const [executable, buildFolder, frontendFolder] = process.argv.slice(2);
  if (!executable || !buildFolder || !frontendFolder) {
    throw new Error('usage: node check.js <corvane executable> <build folder> <frontend folder>');
  }
  const { merger, xmlbuilder2 } = loadMerger(buildFolder);
  const work = path.join(buildFolder, 'run-reports-check');
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const received = [];
  const peer = await startPeer(received);
  try {
    const workspace = path.join(work, 'ws');
    writeWorkspace(workspace, peer.address().port);
    const junit = path.join(work, 'report.xml');
    const html = path.join(work, 'report.html');
    const run = await runCorvane(executable,
      ['--workspace', workspace, '--data-dir', path.join(work, 'data'), '--junit', junit, '--html', html], work);
    assert.strictEqual(run.status, 1, 'a failed check fails the run: ' + run.stderr);
    assert.strictEqual(run.stderr, '', 'nothing on standard error when it is not a terminal');
    const job = JSON.parse(run.stdout);
    assert.strictEqual(job.results.length, 3);
    assert.ok(received.includes(SECRET), 'the secret from the environment was sent');
    for (const name of ['history.json', 'recovery.json']) {
      checkNoSecret(name, fs.readFileSync(path.join(work, 'data', name), 'utf8'));
    }
    checkNoSecret('the printed job', run.stdout);
    await checkJUnit(junit, merger, xmlbuilder2);
    await checkHtml(html, frontendFolder);
  } finally {
    peer.close();
  }
  process.stdout.write('run reports: ok\n');
}

main().catch((error) => {
  process.stderr.write((error && error.stack) || String(error));
  process.stderr.write('\n');
  process.exit(1);
});
