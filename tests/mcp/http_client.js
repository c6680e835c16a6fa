#!/usr/bin/env node
// Talks to `corvane serve`'s /mcp endpoint with the reference MCP client: connects with the
// service token, checks the server's identity and tool list, calls tools, and checks that a
// wrong token and bad arguments are refused the way a client expects.
//
//   node http_client.js <corvane executable> <build folder> <version>
//
// The client (@modelcontextprotocol/sdk) is installed at a pinned version into
// <build folder>/mcp-sdk-cache on first use.
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { loadSdk, EXPECTED_TOOLS } = require('./sdk');
const { runMain } = require('../support/run-main');

const LIMIT_MS = 120000;

// Starts the service on a free port and resolves with its start-up object and the child.
function startService(executable, root, dataFolder) {
  const env = Object.assign({}, process.env);
  delete env.CORVANE_SERVER_TOKEN;
  const child = childProcess.spawn(executable, ['serve', '--port', '0', '--root', root, '--data-dir', dataFolder],
    { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error('serve ended with ' + code + ' before starting: ' + errors)));
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const end = output.indexOf('\n');
      if (end >= 0) {
        child.removeAllListeners('exit');
        resolve({ startup: JSON.parse(output.slice(0, end)), child });
      }
    });
  });
}

function stopService(child) {
  return new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve(code === null ? 'signal ' + signal : code));
    child.kill('SIGTERM');
  });
}

async function connect(sdk, url, token) {
  const client = new sdk.Client({ name: 'corvane-test', version: '1.0.0' });
  const transport = new sdk.StreamableHTTPClientTransport(new URL(url + '/mcp'),
    { requestInit: { headers: { Authorization: 'Bearer ' + token } } });
  await client.connect(transport);
  return client;
}

function textOf(result) {
  assert.strictEqual(result.content.length, 1);
  assert.strictEqual(result.content[0].type, 'text');
  return result.content[0].text;
}

async function main() {
  const [executable, buildFolder, version] = process.argv.slice(2);
  if (!executable || !buildFolder || !version) {
    throw new Error('usage: http_client.js <corvane executable> <build folder> <version>');
  }
  const sdk = loadSdk(buildFolder);

  const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-mcp-')));
  const root = path.join(folder, 'root');
  fs.mkdirSync(path.join(root, 'ws'), { recursive: true });
  fs.mkdirSync(path.join(folder, 'outside'));
  const { startup, child } = await startService(executable, root, path.join(folder, 'data'));
  try {
    const token = fs.readFileSync(startup.tokenFile, 'utf8');

    await assert.rejects(connect(sdk, startup.url, 'x'.repeat(64)), 'a wrong token must not connect');

    const client = await connect(sdk, startup.url, token);
    assert.deepStrictEqual(client.getServerVersion(), { name: 'corvane-web', version });
    assert.deepStrictEqual(client.getServerCapabilities(), { tools: { listChanged: false } });

    const { tools } = await client.listTools();
    assert.deepStrictEqual(tools.map((t) => t.name), EXPECTED_TOOLS);
    const send = tools.find((t) => t.name === 'api_send_request');
    assert.deepStrictEqual(send.annotations, { readOnlyHint: false, openWorldHint: true });
    assert.deepStrictEqual(send.inputSchema.required, ['requestId']);

    await client.ping();

    const state = await client.callTool({ name: 'api_get_state', arguments: {} });
    assert.ok(!state.isError, textOf(state));
    const parsed = JSON.parse(textOf(state));
    assert.strictEqual(parsed.version, version);
    assert.strictEqual(parsed.directory, '');

    const refused = await client.callTool({ name: 'api_open_workspace', arguments: { directory: '../outside' } });
    assert.strictEqual(refused.isError, true);
    assert.strictEqual(textOf(refused), '서비스 작업 폴더 밖에는 접근할 수 없습니다');

    const missing = await client.callTool({ name: 'api_get_job', arguments: { id: 'no-such-job' } });
    assert.strictEqual(missing.isError, true);

    await assert.rejects(client.callTool({ name: 'api_get_job', arguments: { id: 5 } }),
      (error) => error.code === -32602 && error.message.includes('Invalid argument: id'));
    await assert.rejects(client.callTool({ name: 'api_no_such_tool', arguments: {} }),
      (error) => error.code === -32602 && error.message.includes('Unknown tool'));

    await client.close();
  } finally {
    const code = await stopService(child);
    fs.rmSync(folder, { recursive: true, force: true });
    assert.strictEqual(code, 0, 'serve must end cleanly on SIGTERM');
  }
  process.stdout.write('MCP client checks passed\n');
}

runMain(main, LIMIT_MS, 'MCP client checks');
