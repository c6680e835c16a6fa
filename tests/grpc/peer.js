#!/usr/bin/env node
// A gRPC peer for the tests and the benchmark, built on @grpc/grpc-js with @grpc/reflection:
//   - a server of demo.v1.Greeter and demo.ping.Pinger (protos/demo) with the current and
//     the older reflection protocol;
//   - a server that speaks only the older reflection protocol and answers with a file whose
//     import it then cannot give;
//   - a TCP listener that accepts and never answers.
// It prints {"port", "legacyPort", "silentPort"} as one line and runs until standard input
// closes.
//
//   node peer.js <build folder>
//
// The packages are installed at pinned versions into <build folder>/grpc-peer-cache on first use.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');

const PACKAGES = { '@grpc/grpc-js': '1.14.3', '@grpc/proto-loader': '0.8.0', '@grpc/reflection': '1.0.4' };

function installedVersion(cacheFolder, name) {
  try {
    return JSON.parse(fs.readFileSync(path.join(cacheFolder, 'node_modules', name, 'package.json'), 'utf8')).version;
  } catch (ignored) {
    return null;
  }
}

function installed(cacheFolder) {
  return Object.keys(PACKAGES).every((name) => installedVersion(cacheFolder, name) === PACKAGES[name]);
}

// Several tests start peers at once: each installs into a folder of its own, and the first
// to finish moves its folder into place.
function load(buildFolder) {
  const cacheFolder = path.join(buildFolder, 'grpc-peer-cache');
  if (!installed(cacheFolder)) {
    const ownFolder = cacheFolder + '.' + process.pid;
    const specs = Object.keys(PACKAGES).map((name) => name + '@' + PACKAGES[name]);
    fs.mkdirSync(ownFolder, { recursive: true });
    const install = childProcess.spawnSync('npm',
      ['install', '--prefix', ownFolder, '--no-save', '--no-audit', '--no-fund', '--ignore-scripts', ...specs],
      { stdio: ['ignore', 'ignore', 'inherit'], timeout: 240000 });
    if (install.status !== 0 || !installed(ownFolder)) {
      fs.rmSync(ownFolder, { recursive: true, force: true });
      throw new Error('could not install ' + specs.join(' ') + ' with npm');
    }
    if (!installed(cacheFolder)) {
      fs.rmSync(cacheFolder, { recursive: true, force: true });
      try {
        fs.renameSync(ownFolder, cacheFolder);
      } catch (ignored) {
        // Another peer moved its folder into place first.
      }
    }
    fs.rmSync(ownFolder, { recursive: true, force: true });
    if (!installed(cacheFolder)) throw new Error('could not install ' + specs.join(' ') + ' into ' + cacheFolder);
  }
  const req = (name) => require(require.resolve(name, { paths: [cacheFolder] }));
  return { grpc: req('@grpc/grpc-js'), protoLoader: req('@grpc/proto-loader'), reflection: req('@grpc/reflection') };
}

// Protocol buffer wire encoding, enough to write reflection answers by hand.
function varint(n) {
  const bytes = [];
  while (n > 127) {
    bytes.push((n & 127) | 128);
    n = Math.floor(n / 128);
  }
  bytes.push(n);
  return Buffer.from(bytes);
}
function lengthField(number, value) {
  const bytes = Buffer.isBuffer(value) ? value : Buffer.from(value);
  return Buffer.concat([varint(number * 8 + 2), varint(bytes.length), bytes]);
}
function intField(number, value) {
  return Buffer.concat([varint(number * 8), varint(value)]);
}
// The length-delimited fields of a message: number -> last value.
function readFields(buffer) {
  const fields = {};
  let at = 0;
  const readVarint = () => {
    let value = 0;
    let scale = 1;
    for (;;) {
      const byte = buffer[at++];
      value += (byte & 127) * scale;
      scale *= 128;
      if (byte < 128) return value;
    }
  };
  while (at < buffer.length) {
    const tag = readVarint();
    if ((tag & 7) === 2) {
      const length = readVarint();
      fields[tag >>> 3] = buffer.subarray(at, at + length).toString();
      at += length;
    } else {
      readVarint();
    }
  }
  return fields;
}

function greeter(grpc) {
  return {
    Hello(call, callback) {
      const seen = call.metadata.get('authorization');
      const headers = new grpc.Metadata();
      headers.set('x-seen-authorization', seen.length > 0 ? String(seen[0]) : '');
      headers.set('x-seen-trace', String(call.metadata.get('x-trace-id')[0] || ''));
      headers.set('trace-bin', Buffer.from('seen ' + String(seen[0] || '')));
      call.sendMetadata(headers);
      callback(null, { message: 'hello ' + call.request.name });
    },
    Count(call) {
      for (let i = 1; i <= call.request.times; i++) call.write({ message: call.request.name, count: i });
      const trailers = new grpc.Metadata();
      trailers.set('x-total', String(call.request.times));
      call.end(trailers);
    },
    Fail(call, callback) {
      const trailers = new grpc.Metadata();
      trailers.set('x-reason', 'missing');
      callback({ code: grpc.status.NOT_FOUND, details: 'no such greeting', metadata: trailers });
    },
    Numbers(call, callback) {
      callback(null, { numbers: new Array(call.request.times).fill(1073741824) });
    },
    Silent() {},
    Broken(call, callback) {
      callback(null, {});
    },
    Upload(call, callback) {
      callback(null, {});
    },
    Chat(call) {
      call.end();
    }
  };
}

// Only the older reflection protocol, answering every symbol with a file that imports one it
// cannot give.
function legacyReflection() {
  const file = Buffer.concat([
    lengthField(1, 'broken/v1/svc.proto'), lengthField(2, 'broken.v1'), lengthField(3, 'broken/v1/missing.proto'),
    lengthField(4, lengthField(1, 'Req')),
    lengthField(6, Buffer.concat([lengthField(1, 'Svc'), lengthField(2, Buffer.concat([
      lengthField(1, 'Get'), lengthField(2, '.broken.v1.Req'), lengthField(3, '.broken.v1.Missing')]))]))
  ]);
  const identity = (buffer) => buffer;
  const definition = {
    ServerReflectionInfo: {
      path: '/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo', requestStream: true, responseStream: true,
      requestSerialize: identity, requestDeserialize: identity, responseSerialize: identity, responseDeserialize: identity
    }
  };
  const implementation = {
    ServerReflectionInfo(call) {
      call.on('data', (request) => {
        const fields = readFields(request);
        if (fields[4] !== undefined) {
          call.write(lengthField(4, lengthField(1, file)));
        } else {
          call.write(lengthField(7, Buffer.concat([intField(1, 5), lengthField(2, 'file not found: ' + fields[3])])));
        }
      });
      call.on('end', () => call.end());
    }
  };
  return { definition, implementation };
}

function bind(grpc, server) {
  return new Promise((resolve, reject) => {
    server.bindAsync('127.0.0.1:0', grpc.ServerCredentials.createInsecure(), (error, port) => {
      if (error) reject(error);
      else resolve(port);
    });
  });
}

async function main() {
  const { grpc, protoLoader, reflection } = load(process.argv[2]);
  const packageDefinition = protoLoader.loadSync(['demo/v1/greeter.proto', 'demo/ping/ping.proto'],
    { includeDirs: [path.join(__dirname, 'protos')], keepCase: true, defaults: false });
  const loaded = grpc.loadPackageDefinition(packageDefinition);

  const server = new grpc.Server();
  const service = Object.assign({}, loaded.demo.v1.Greeter.service);
  // Two bytes that promise a five-byte field: not a HelloReply.
  service.Broken = Object.assign({}, service.Broken, { responseSerialize: () => Buffer.from([0x0a, 0x05, 0x41]) });
  server.addService(service, greeter(grpc));
  server.addService(loaded.demo.ping.Pinger.service, { Ping: (call, callback) => callback(null, { message: 'pong' }) });
  new reflection.ReflectionService(packageDefinition).addToServer(server);

  const legacy = new grpc.Server();
  const { definition, implementation } = legacyReflection();
  legacy.addService(definition, implementation);

  const silent = net.createServer(() => {});
  await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));

  const ports = { port: await bind(grpc, server), legacyPort: await bind(grpc, legacy), silentPort: silent.address().port };
  process.stdout.write(JSON.stringify(ports) + '\n');
  process.stdin.resume();
  process.stdin.on('end', () => process.exit(0));
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
