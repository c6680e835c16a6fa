#!/usr/bin/env node
// Runs `corvane mcp` over standard input with the reference MCP client: discovery answers
// while no desktop program runs and does not start one; tool calls reach a running program's
// core through the app bridge; a tool call with nothing running and no program to start fails
// as a tool result the agent can read.
//
//   node stdio_client.js <corvane executable> <bridge_app_peer> <build folder> <version>
//
// bridge_app_peer stands in for the desktop program's back half: a real core served through
// the bridge, without a window.
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { loadSdk, EXPECTED_TOOLS } = require('./sdk');
const { runMain } = require('../support/run-main');

const LIMIT_MS = 120000;

function textOf(result) {
  assert.strictEqual(result.content.length, 1);
  assert.strictEqual(result.content[0].type, 'text');
  return result.content[0].text;
}

async function connect(sdk, executable, dataFolder) {
  // No program can be found to start: CORVANE_EXECUTABLE names nothing and the executable's
  // folder holds no "corvane" other than the command itself, which the test copies away.
  const env = Object.assign({}, process.env, { CORVANE_EXECUTABLE: path.join(dataFolder, 'missing') });
  const transport = new sdk.StdioClientTransport({
    command: executable, args: ['mcp', '--data-dir', dataFolder], env, stderr: 'inherit'
  });
  const client = new sdk.Client({ name: 'corvane-stdio-test', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

function startPeer(peer, dataFolder) {
  const child = childProcess.spawn(peer, [dataFolder], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => { if (String(chunk).includes('ready')) resolve(child); });
    child.on('exit', (code) => reject(new Error('bridge_app_peer ended with ' + code)));
  });
}

async function main() {
  const [executable, peer, buildFolder, version] = process.argv.slice(2);
  if (!executable || !peer || !buildFolder || !version) {
    throw new Error('usage: stdio_client.js <corvane executable> <bridge_app_peer> <build folder> <version>');
  }
  const sdk = loadSdk(buildFolder);
  const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-mcp-stdio-')));
  const dataFolder = path.join(folder, 'data');
  fs.mkdirSync(dataFolder, { mode: 0o700 });
  // A copy named otherwise, so that "corvane" beside it is no candidate desktop program.
  const command = path.join(folder, 'corvane-command');
  fs.copyFileSync(executable, command);
  fs.chmodSync(command, 0o755);
  for (const library of fs.readdirSync(path.dirname(executable)).filter((n) => /^libcorvane.*\.so$/.test(n))) {
    fs.symlinkSync(path.resolve(path.dirname(executable), library), path.join(folder, library));
  }
  let peerChild = null;
  try {
    const client = await connect(sdk, command, dataFolder);
    assert.deepStrictEqual(client.getServerVersion(), { name: 'corvane', version });
    assert.match(client.getInstructions(), /discovery does not start it/);
    const listed = await client.listTools();
    assert.deepStrictEqual(listed.tools.map((tool) => tool.name), EXPECTED_TOOLS);
    await client.ping();
    assert.ok(!fs.existsSync(path.join(dataFolder, 'native-bridge.json')), 'discovery must not start the program');

    const nothing = await client.callTool({ name: 'api_get_state', arguments: {} });
    assert.strictEqual(nothing.isError, true);
    assert.strictEqual(textOf(nothing),
      'Corvane 설치 위치를 찾지 못했습니다. 앱을 한 번 열거나 CORVANE_EXECUTABLE을 설정하세요');

    peerChild = await startPeer(peer, dataFolder);
    const state = JSON.parse(textOf(await client.callTool({ name: 'api_get_state', arguments: {} })));
    assert.strictEqual(state.version, version);
    assert.ok(state.workspace && Array.isArray(state.workspace.requests));

    // Four calls at once all come back.
    const parallel = await Promise.all([1, 2, 3, 4].map(() => client.callTool({ name: 'api_get_state', arguments: {} })));
    assert.deepStrictEqual(parallel.map((result) => JSON.parse(textOf(result)).version), [version, version, version, version]);

    const missing = await client.callTool({ name: 'api_get_job', arguments: { id: 'no-such-job' } });
    assert.strictEqual(missing.isError, true);
    await assert.rejects(client.callTool({ name: 'api_get_job', arguments: { id: 5 } }),
      (error) => error.code === -32602 && error.message.includes('Invalid argument: id'));
    await client.close();
  } finally {
    if (peerChild) peerChild.stdin.end();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  process.stdout.write('MCP standard-input checks passed\n');
}

runMain(main, LIMIT_MS, 'MCP standard-input checks');
