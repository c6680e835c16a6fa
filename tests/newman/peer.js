// The local HTTP peer that both runners talk to. Every request of the corpus has its own path,
// and the peer answers it either with the fixed answer the case gives or, for an echo route,
// with what it received, so that a post-response script can check what a pre-request script
// changed. Unknown paths get a 404 so that a wrong address shows up as a failed test, not a hang.
'use strict';

const http = require('http');

function echoOf(request, body) {
  return {
    method: request.method,
    path: request.url,
    headers: request.headers,
    body: body
  };
}

function send(response, status, headers, body) {
  response.writeHead(status, Object.assign({ 'Content-Length': Buffer.byteLength(body) }, headers));
  response.end(body);
}

// routes: Map from path (without query) to { status, headers, json | text | echo }.
function answer(routes, request, body, response) {
  const path = request.url.split('?')[0];
  const route = routes.get(path);
  if (route === undefined) {
    send(response, 404, { 'Content-Type': 'text/plain' }, 'no route for ' + path);
    return;
  }
  const headers = Object.assign({}, route.headers);
  let text;
  if (route.echo) {
    headers['Content-Type'] = 'application/json';
    text = JSON.stringify(echoOf(request, body));
  } else if (route.json !== undefined) {
    headers['Content-Type'] = headers['Content-Type'] || 'application/json';
    text = JSON.stringify(route.json);
  } else {
    headers['Content-Type'] = headers['Content-Type'] || 'text/plain';
    text = route.text || '';
  }
  send(response, route.status || 200, headers, text);
}

// Starts the peer on 127.0.0.1 with a port chosen by the system; resolves to
// { baseUrl, close() }.
function startPeer(routes) {
  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => answer(routes, request, Buffer.concat(chunks).toString('utf8'), response));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        baseUrl: 'http://127.0.0.1:' + server.address().port,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(done);
        })
      });
    });
  });
}

module.exports = { startPeer };
