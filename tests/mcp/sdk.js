// Loads the reference MCP client (@modelcontextprotocol/sdk) for the MCP tests, installing it
// at a pinned version into <build folder>/mcp-sdk-cache on first use.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');

const SDK_PACKAGE = '@modelcontextprotocol/sdk';
const SDK_VERSION = '1.32.2';

function installedVersion(cacheFolder) {
  try {
    const manifest = path.join(cacheFolder, 'node_modules', SDK_PACKAGE, 'package.json');
    return JSON.parse(fs.readFileSync(manifest, 'utf8')).version;
  } catch (ignored) {
    return null;
  }
}

function loadSdk(buildFolder) {
  const cacheFolder = path.join(buildFolder, 'mcp-sdk-cache');
  if (installedVersion(cacheFolder) !== SDK_VERSION) {
    process.stdout.write('installing ' + SDK_PACKAGE + '@' + SDK_VERSION + ' into ' + cacheFolder + '\n');
    fs.mkdirSync(cacheFolder, { recursive: true });
    const install = childProcess.spawnSync('npm',
      ['install', '--prefix', cacheFolder, '--no-save', '--no-audit', '--no-fund', SDK_PACKAGE + '@' + SDK_VERSION],
      { stdio: ['ignore', 'inherit', 'inherit'], timeout: 240000 });
    if (install.status !== 0 || installedVersion(cacheFolder) !== SDK_VERSION) {
      throw new Error('could not install ' + SDK_PACKAGE + '@' + SDK_VERSION + ' with npm (is the registry reachable?)');
    }
  }
  const load = (name) => require(require.resolve(SDK_PACKAGE + '/' + name, { paths: [cacheFolder] }));
  return {
    Client: load('client/index.js').Client,
    StreamableHTTPClientTransport: load('client/streamableHttp.js').StreamableHTTPClientTransport,
    StdioClientTransport: load('client/stdio.js').StdioClientTransport
  };
}

const EXPECTED_TOOLS = [
  'api_get_state', 'api_dispatch', 'api_send_request', 'api_run_collection', 'api_get_job', 'api_cancel_job',
  'api_git_status', 'api_git_sync', 'api_open_workspace', 'api_save_workspace', 'api_export_docs',
  'api_start_mock', 'api_stop_mock'
];

module.exports = { loadSdk, EXPECTED_TOOLS };
