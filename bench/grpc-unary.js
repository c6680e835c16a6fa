#!/usr/bin/env node
// Unary gRPC calls a second: ours (bench/grpc_bench.cpp, through the loader and
// libcorvane_grpc.so, a fresh channel and method description per call as a request does)
// beside @grpc/grpc-js as a client of the same local server (tests/grpc/peer.js), once with a
// fresh client per call and once over one kept channel.
//
//   node bench/grpc-unary.js <build folder> [calls]
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const buildFolder = path.resolve(process.argv[2] || 'build');
const calls = Number(process.argv[3] || 500);
const peerScript = path.join(__dirname, '..', 'tests', 'grpc', 'peer.js');
const protos = path.join(__dirname, '..', 'tests', 'grpc', 'protos');

function startPeer() {
  const child = childProcess.spawn('node', [peerScript, buildFolder], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let output = '';
    child.on('exit', (code) => reject(new Error('the gRPC peer ended with ' + code)));
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (output.includes('\n')) {
        child.removeAllListeners('exit');
        resolve({ child, ports: JSON.parse(output.slice(0, output.indexOf('\n'))) });
      }
    });
  });
}

async function grpcJsCallsPerSecond(port, freshClient) {
  const cache = path.join(buildFolder, 'grpc-peer-cache');
  const load = (name) => require(require.resolve(name, { paths: [cache] }));
  const grpc = load('@grpc/grpc-js');
  const protoLoader = load('@grpc/proto-loader');
  const definition = grpc.loadPackageDefinition(protoLoader.loadSync('demo/v1/greeter.proto', { includeDirs: [protos] }));
  const address = '127.0.0.1:' + port;
  const makeClient = () => new definition.demo.v1.Greeter(address, grpc.credentials.createInsecure());
  let kept = makeClient();
  const once = () => new Promise((resolve, reject) => {
    const client = freshClient ? makeClient() : kept;
    client.Hello({ name: 'bench' }, (error, reply) => {
      if (freshClient) client.close();
      if (error) reject(error);
      else resolve(reply);
    });
  });
  for (let i = 0; i < 20; i++) await once();
  const started = process.hrtime.bigint();
  for (let i = 0; i < calls; i++) await once();
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  kept.close();
  return calls / seconds;
}

async function main() {
  const bench = path.join(buildFolder, 'grpc_bench');
  if (!fs.existsSync(bench)) throw new Error('no ' + bench + ' (cmake --build ' + buildFolder + ' --target grpc_bench)');
  const { child, ports } = await startPeer();
  const workspace = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-grpc-bench-'));
  try {
    fs.cpSync(protos, path.join(workspace, 'protos'), { recursive: true });
    const ours = JSON.parse(childProcess.execFileSync(bench, [String(ports.port), workspace, String(calls)]).toString());
    const fresh = await grpcJsCallsPerSecond(ports.port, true);
    const kept = await grpcJsCallsPerSecond(ports.port, false);
    const line = (name, value) => console.log(name.padEnd(44) + value.toFixed(0).padStart(7) + ' calls/s');
    console.log(`unary gRPC calls, ${calls} in a row against @grpc/grpc-js's server on 127.0.0.1`);
    line('corvane, .proto files, channel per call', ours.protoFiles);
    line('corvane, reflection, channel per call', ours.reflection);
    line('@grpc/grpc-js client, client per call', fresh);
    line('@grpc/grpc-js client, one kept channel', kept);
    console.log('ratio ours (.proto files) / grpc-js client per call: ' + (ours.protoFiles / fresh).toFixed(2) + 'x');
  } finally {
    child.stdin.end();
    fs.rmSync(workspace, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
