// A keep-alive HTTP peer for the benchmarks. It listens on 127.0.0.1 at a free port and
// prints that port on its first line of output.
//   GET /big  answers at once with the file named by the first argument, held in memory, so
//             the figure is the client's and not the disk's;
//   any other path answers after about 1 ms with a small JSON body, like a quick real API.
// Usage: node bench/local-peer.js [big-body-file]
'use strict';
const fs = require('fs');
const http = require('http');

const big = process.argv[2] ? fs.readFileSync(process.argv[2]) : null;
const small = Buffer.from(JSON.stringify({ ok: true, id: 1, name: 'item', tags: ['a', 'b'] }));

function answer(res, body) {
  res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
  res.end(body);
}

const server = http.createServer((req, res) => {
  req.resume();
  if (big && req.url === '/big') {
    answer(res, big);
  } else {
    setTimeout(() => answer(res, small), 1);
  }
});
// Long enough that no client's pooled connection is closed under it during a run.
server.keepAliveTimeout = 60000;
server.headersTimeout = 65000;
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
