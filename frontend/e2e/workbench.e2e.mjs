#!/usr/bin/env node
// End-to-end check of the web user interface as a person uses it: `corvane serve` serves the
// embedded page and the actions, a headless Chromium opens it, and the test goes from the
// access-key screen to a response on screen:
//
//   1. without a key the page retries, then asks for "웹 접속 키"; the key from the token file
//      and "연결" load the workbench on the bundled example, whose first request sends at
//      once; the layout fits 1280×800 and 1000×700 in light and dark; Escape closes a dialog;
//   2. after an edit of the example, "새 작업공간" (confirming the unsaved-work question) makes
//      a new workspace;
//   3. "새 요청", the address of a local HTTP peer typed in, Ctrl+Enter right after typing;
//   4. the response (status, pretty-printed JSON body) appears and the peer saw exactly one
//      GET with the typed path, so the edit reached the core before the request started;
//   5. "요청 복제" opens a copy of the request; "실행 취소" takes the copy away and "다시 실행"
//      brings it back;
//   6. Ctrl+S with a folder typed into the page's own prompt writes the workspace files.
//
//   node e2e/workbench.e2e.mjs <corvane executable>
//
// Chromium is Debian's (/usr/bin/chromium, or CORVANE_CHROMIUM). Screenshots of each step go
// to the folder in CORVANE_E2E_SHOTS when it is set.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const STEP_TIMEOUT_MS = 20_000;

function fail(message) {
  console.error('frontend e2e: ' + message);
  process.exitCode = 1;
  throw new Error(message);
}

const USERS = [
  { id: 1, name: '김하늘', role: 'admin' },
  { id: 2, name: '박구름', role: 'viewer' },
];

/** A JSON body just under the 10 MiB response limit, with one findable value near its end. */
const LARGE_NEEDLE = 'needle-7f3a';
function largeJson() {
  const rows = [];
  for (let i = 0; i < 56000; i++) rows.push({ id: i, name: `user-${i}`, note: 'x'.repeat(120), tags: ['a', 'b'] });
  rows.splice(55000, 0, { id: -1, name: LARGE_NEEDLE });
  return JSON.stringify(rows);
}

function startPeer() {
  const large = largeJson();
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(`${req.method} ${req.url}`);
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
    if (req.url.startsWith('/v1/users')) res.end(JSON.stringify({ users: USERS }));
    else if (req.url === '/large') res.end(large);
    else res.end(JSON.stringify({ greeting: '안녕하세요', items: [1, 2] }));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, seen, port: server.address().port })));
}

/**
 * Copies the bundled example into the service root with its global base address pointing at
 * the local peer, as a person would find it on a machine where the example's API runs.
 */
function copyExample(root, port) {
  const target = path.join(root, 'demo');
  fs.cpSync(path.resolve(import.meta.dirname, '../../examples/demo'), target, { recursive: true });
  const file = path.join(target, 'api-workspace.yaml');
  const text = fs.readFileSync(file, 'utf8');
  if (!text.includes('127.0.0.1:47615')) fail('the example keeps no base address in its globals');
  fs.writeFileSync(file, text.replaceAll('127.0.0.1:47615', `127.0.0.1:${port}`));
}

/** The layout at one window size and colour scheme: nothing wider than the window or its row. */
async function checkLayout(page, shot, width, height, scheme) {
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme: scheme });
  const overflow = await page.evaluate(() => {
    const wide = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) wide.push(`page ${root.scrollWidth} > ${root.clientWidth}`);
    for (const row of document.querySelectorAll('.tabs, .address-bar, .panel-head, .top-bar, .request-line')) {
      if (row.scrollWidth > row.clientWidth) wide.push(`${row.className} ${row.scrollWidth} > ${row.clientWidth}`);
    }
    const url = document.querySelector('.address-bar .url');
    return { wide, url: url ? url.getBoundingClientRect().width : 0 };
  });
  if (overflow.wide.length) fail(`at ${width}×${height} (${scheme}) too wide: ${overflow.wide.join('; ')}`);
  if (overflow.url < 300) fail(`at ${width}×${height} the address field is only ${overflow.url} px wide`);
  await shot(`layout-${width}x${height}-${scheme}`);
}

/** Starts `corvane serve` and resolves with its start-up object once it printed it. */
function startService(executable, root, dataDir) {
  const env = { ...process.env };
  delete env.CORVANE_SERVER_TOKEN;
  const child = spawn(executable, ['serve', '--port', '0', '--root', root, '--workspace', 'demo', '--data-dir', dataDir], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('serve printed nothing: ' + errors)), STEP_TIMEOUT_MS);
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      try {
        resolve({ child, info: JSON.parse(line) });
      } catch {
        reject(new Error('serve printed ' + line));
      }
    });
    child.once('exit', (code) => reject(new Error(`serve exited with ${code}: ${errors}`)));
  });
}

async function main() {
  const executable = process.argv[2];
  if (!executable || !fs.existsSync(executable)) fail('usage: workbench.e2e.mjs <corvane executable>');
  const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-ui-e2e-'));
  const root = path.join(temp, 'root');
  const dataDir = path.join(temp, 'data');
  fs.mkdirSync(root);
  fs.mkdirSync(dataDir);
  const shots = process.env.CORVANE_E2E_SHOTS;
  if (shots) {
    // Only this run's screenshots stay, so their numbers follow the steps.
    fs.mkdirSync(shots, { recursive: true });
    for (const old of fs.readdirSync(shots).filter((f) => f.endsWith('.png'))) fs.rmSync(path.join(shots, old));
  }
  let step = 0;
  let lastShot = async () => {};

  const peer = await startPeer();
  copyExample(root, peer.port);
  const { child, info } = await startService(executable, root, dataDir);
  const browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1460, height: 960 } });
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const answers = [];
    page.on('dialog', (dialog) => {
      answers.push(dialog.message());
      void dialog.accept();
    });
    const shot = async (name) => {
      if (shots) await page.screenshot({ path: path.join(shots, `${++step}-${name}.png`) });
    };
    lastShot = () => shot('failed');

    const served = await (await fetch(info.url + '/')).text();
    if (!served.includes('<div id="app">')) fail('serve does not offer the web user interface: ' + served.slice(0, 200));

    // 1. No key yet: the start-up retries end on the key field.
    await page.goto(info.url + '/');
    await page.getByText('로컬 작업공간을 열고 있어요…').waitFor();
    await shot('loading');
    const keyField = page.getByLabel('웹 접속 키');
    await keyField.waitFor();
    if (!(await page.getByText('접속 키를 확인하세요.').isVisible())) fail('the failed start-up does not name the access key');
    await shot('access-key');
    await keyField.fill(fs.readFileSync(info.tokenFile, 'utf8'));
    await page.getByRole('button', { name: '연결' }).click();
    await page.getByText('LOCAL WORKBENCH').waitFor();
    await shot('workbench');

    // The example sends on the first click, before any environment is chosen.
    await page.locator('.tree-request', { hasText: '사용자 목록' }).click();
    await page.locator('.tree-request.selected', { hasText: '사용자 목록' }).waitFor();
    await page.getByRole('button', { name: '보내기' }).click();
    await page.locator('.response-panel .status', { hasText: '200 OK' }).waitFor();
    if (peer.seen.join('\n') !== 'GET /v1/users?limit=10') fail('the example sent ' + JSON.stringify(peer.seen));
    peer.seen.length = 0;
    await shot('example-sent');

    // A check typed into the code editor is applied once it parses, and passes on the next send.
    await page.getByRole('tab', { name: /^Tests/ }).click();
    const checks = page.getByRole('textbox', { name: '검사 목록' });
    await page.locator('.cm-content[aria-label="검사 목록"]').waitFor();
    await checks.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.insertText('[{"type": "status", "expected": 200}, {"type": "duration", "expected": 5000},');
    await page.keyboard.insertText(' {"type": "jsonEquals", "name": "첫 사용자 이름"');
    await page.getByText('JSON 형식을 완성하면 반영됩니다.').waitFor();
    await page.keyboard.insertText(', "path": "$.users[0].name", "expected": "김하늘"}]');
    await page.getByText('JSON 형식을 완성하면 반영됩니다.').waitFor({ state: 'detached' });
    await page.getByRole('tab', { name: /^Tests\s*3$/ }).waitFor();
    await shot('check-typed');
    await page.keyboard.press('Control+Enter');
    await page.getByRole('tab', { name: /^검사\s*3$/ }).click();
    await page.locator('.check-list li.pass', { hasText: '첫 사용자 이름' }).waitFor();
    await shot('check-passed');
    await page.getByRole('tab', { name: 'Body' }).last().click();
    peer.seen.length = 0;

    // The workbench fits the window at the common and the smallest size, in both themes.
    for (const [width, height] of [
      [1280, 800],
      [1000, 700],
    ]) {
      for (const scheme of ['light', 'dark']) await checkLayout(page, shot, width, height, scheme);
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.setViewportSize({ width: 1460, height: 960 });

    // Escape closes a dialog as "닫기" does, and focus goes back to the control that opened it.
    const opener = page.getByRole('button', { name: '환경변수 관리' });
    await opener.click();
    const variables = page.getByRole('dialog', { name: '환경변수와 개인 비밀값' });
    await variables.waitFor();
    // Focus moves after the dialog is drawn, so both checks wait for it rather than look once.
    const focusReaches = async (locator) => {
      const element = await locator.elementHandle();
      return page
        .waitForFunction((e) => e.contains(document.activeElement), element, { timeout: STEP_TIMEOUT_MS })
        .then(() => true)
        .catch(() => false);
    };
    if (!(await focusReaches(variables))) fail('focus stayed behind the dialog');
    await page.keyboard.press('Escape');
    await variables.waitFor({ state: 'detached' });
    if (!(await focusReaches(opener))) {
      fail('focus did not return to the dialog opener: ' + (await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 200))));
    }

    // 2. A new workspace over the example with an unsaved edit.
    await page.getByLabel('요청 이름').fill('사용자 목록 (편집)');
    await page.getByRole('button', { name: '저장', exact: true }).waitFor();
    await page.locator('.workspace-card').click();
    await page.getByRole('dialog', { name: '작업공간' }).getByRole('button', { name: '새 작업공간' }).click();
    await page.locator('.workspace-name', { hasText: '새 API 작업공간' }).waitFor();
    if (!answers.includes('저장하지 않은 작업이 있어요. 현재 작업을 닫고 계속할까요?')) fail('no unsaved-work question');
    // The name field follows the new workspace; leaving it must not write the old name back.
    const nameField = page.getByLabel('작업공간 이름');
    await nameField.focus();
    await nameField.blur();
    if ((await nameField.inputValue()) !== '새 API 작업공간') fail('the name field kept the old workspace name');
    await page.getByRole('button', { name: '닫기' }).click();

    // 3. A new request sent right after typing its address.
    const before = await page.locator('.tree-request').count();
    await page.getByRole('button', { name: '새 요청', exact: true }).click();
    await page.waitForFunction((n) => document.querySelectorAll('.tree-request').length === n + 1, before);
    const url = page.getByLabel('요청 주소');
    await url.fill(`http://127.0.0.1:${peer.port}/greeting?from=e2e`);
    await url.press('Control+Enter');

    // 4. The response on screen, and what the peer saw.
    await page.locator('.response-panel .status', { hasText: '200 OK' }).waitFor();
    const body = await page.locator('.response-panel .cm-content').textContent();
    if (!body.includes('"greeting": "안녕하세요"')) fail('the JSON body is not shown pretty-printed: ' + body);
    if (peer.seen.join('\n') !== 'GET /greeting?from=e2e') fail('the peer saw ' + JSON.stringify(peer.seen));
    await shot('response');

    // A body of almost 10 MiB opens, and search finds a value near its end.
    await url.fill(`http://127.0.0.1:${peer.port}/large`);
    await url.press('Control+Enter');
    const largeBytes = Buffer.byteLength(largeJson());
    const sizeLabel = page.locator('.response-panel .panel-head [title$="bytes"]', { hasText: `${(largeBytes / 1024).toFixed(1)} KB` });
    await sizeLabel.waitFor({ timeout: 60_000 });
    const size = await sizeLabel.getAttribute('title');
    if (size !== `${largeBytes.toLocaleString('en-US')} bytes`) fail('the size tooltip says ' + size);
    await page.getByRole('button', { name: '검색' }).click();
    const find = page.locator('.response-panel .cm-search input[name="search"]');
    await find.pressSequentially(LARGE_NEEDLE);
    await find.press('Enter');
    await page.locator('.response-panel .cm-searchMatch-selected', { hasText: LARGE_NEEDLE }).waitFor();
    await shot('large-search');

    // A history row of another request (the example's, now closed) marks the response as that
    // run's; choosing the open
    // request again brings back its own last response.
    await page.locator('.rail-tabs').getByRole('button', { name: '기록' }).click();
    await page.locator('.history-row', { hasText: '이전 요청' }).first().click();
    await page.locator('.history-mark.other', { hasText: '이전 요청' }).waitFor();
    await shot('history-entry');
    await page
      .locator('.rail-tabs')
      .getByRole('button', { name: /컬렉션/ })
      .click();
    await page.locator('.tree-request.selected').click();
    await page.locator('.history-mark').waitFor({ state: 'detached' });
    await sizeLabel.waitFor();

    // "cURL 복사" puts the open request on the clipboard as a command line.
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: info.url });
    await page.getByRole('button', { name: 'cURL 복사' }).click();
    await page.getByText('cURL 명령을 복사했어요.', { exact: false }).waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    if (copied !== `curl http://127.0.0.1:${peer.port}/large \\\n  --location \\\n  --max-time 30`) fail('cURL 복사 gave ' + copied);
    peer.seen.length = 0;
    await url.fill(`http://127.0.0.1:${peer.port}/greeting?from=e2e`);

    // 5. "요청 복제" appends a copy of the open request and opens it.
    await page.getByRole('button', { name: '요청 복제' }).click();
    await page.waitForFunction((n) => document.querySelectorAll('.tree-request').length === n + 2, before);
    await page.locator('.tree-request.selected', { hasText: '새 요청 복사' }).waitFor();
    if ((await url.inputValue()) !== `http://127.0.0.1:${peer.port}/greeting?from=e2e`) fail('the copy lost the address');
    await page.getByRole('button', { name: '실행 취소' }).click();
    await page.waitForFunction((n) => document.querySelectorAll('.tree-request').length === n + 1, before);
    await page.getByRole('button', { name: '다시 실행' }).click();
    await page.waitForFunction((n) => document.querySelectorAll('.tree-request').length === n + 2, before);
    await page.locator('.tree-request', { hasText: '새 요청 복사' }).waitFor();

    // 6. Saving asks for a folder inside the service root and writes the workspace there.
    await page.keyboard.press('Control+S');
    const folderPrompt = page.getByRole('dialog', { name: '서버 작업 폴더 안의 경로를 입력하세요.' });
    await folderPrompt.getByRole('textbox').fill('saved-workspace');
    await folderPrompt.getByRole('textbox').press('Enter');
    await page.getByText('요청별 YAML 파일로 저장했어요.').waitFor();
    await page.getByRole('button', { name: '저장됨' }).waitFor();
    const folder = path.join(root, 'saved-workspace');
    const files = fs.readdirSync(folder, { recursive: true }).map(String);
    const saved = files.map((f) => path.join(folder, f)).filter((f) => fs.statSync(f).isFile());
    if (!saved.some((f) => fs.readFileSync(f, 'utf8').includes(`127.0.0.1:${peer.port}/greeting`))) {
      fail('no saved file holds the request address: ' + files.join(', '));
    }
    await shot('saved');
    console.log('frontend e2e: 1 passed, 0 failed');
  } catch (error) {
    // The page as it was when a step failed, for the person reading the failure.
    await lastShot().catch(() => {});
    throw error;
  } finally {
    await browser.close();
    peer.server.closeAllConnections();
    peer.server.close();
    // serve writes its recovery and history files as it stops, so its folders go once it has
    // exited; a failure to clean up must not hide the failure of a step.
    await stopService(child);
    try {
      fs.rmSync(temp, { recursive: true, force: true });
    } catch (error) {
      console.error('frontend e2e: could not remove ' + temp + ': ' + error.message);
    }
  }
}

/** Stops `corvane serve` and waits until it has exited (at most a few seconds). */
async function stopService(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
}

main().catch((error) => {
  if (!process.exitCode) console.error('frontend e2e: ' + (error?.stack || error));
  console.log('frontend e2e: 0 passed, 1 failed');
  process.exitCode = 1;
});
