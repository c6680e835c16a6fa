import { once } from 'node:events';
import { createServer, type IncomingMessage } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { RequestDoc, Workspace } from '../src/core/types';
import { exportPostman } from '../src/convert';
import { newRequest } from '../src/convert/context';
import { realDocumentsFolder } from './packages';

interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: string;
}

const seen: Seen[] = [];
const peer = createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => (body += chunk));
  req.on('end', () => {
    seen.push({ method: req.method ?? '', url: req.url ?? '', headers: req.headers, body });
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ ok: true, path: req.url }));
  });
});
let base = '';

beforeAll(async () => {
  peer.listen(0, '127.0.0.1');
  await once(peer, 'listening');
  base = `http://127.0.0.1:${(peer.address() as AddressInfo).port}`;
});
afterAll(() => peer.close());

function workspace(): Workspace {
  const requests: RequestDoc[] = [
    newRequest({
      id: 'list',
      name: 'List',
      order: 0,
      url: '{{host}}/items',
      query: [
        { key: 'page', value: '2', enabled: true },
        { key: 'off', value: 'x', enabled: false },
      ],
      headers: [{ key: 'Accept', value: 'application/json', enabled: true }],
      auth: { type: 'bearer', token: '{{TOKEN}}' },
      scripts: { preRequest: '', tests: 'pm.test("ok", () => pm.response.to.have.status(200));' },
    }),
    newRequest({
      id: 'create',
      name: 'Create',
      order: 1,
      method: 'POST',
      url: '{{host}}/items',
      body: { mode: 'json', text: '{"name":"pen"}' },
    }),
    newRequest({
      id: 'form',
      name: 'Form',
      order: 2,
      method: 'PUT',
      url: '{{host}}/form',
      body: { mode: 'urlencoded', fields: [{ key: 'a', value: '1 2', enabled: true }] },
      auth: { type: 'basic', username: '{{USER}}', password: '{{PASSWORD}}' },
    }),
    newRequest({
      id: 'key',
      name: 'Key',
      order: 3,
      method: 'DELETE',
      url: '{{host}}/items/7',
      auth: { type: 'apiKey', key: 'X-Key', value: '{{KEY}}', in: 'query' },
    }),
  ];
  return {
    schema: 1,
    id: 'round-trip',
    name: 'Round trip',
    globals: [{ key: 'host', value: base, enabled: true }],
    folders: [],
    environments: [],
    requests,
    scriptsEnabled: true,
  };
}

it('runs the exported collection in newman with the requests the workspace describes', async () => {
  const require = createRequire(join(realDocumentsFolder(), 'node_modules', 'newman', 'package.json'));
  const newman = require('newman') as {
    run(
      options: object,
      done: (error: Error | null, summary: { run: { failures: unknown[]; stats: { assertions: { total: number } } } }) => void,
    ): void;
  };
  const { collection, report } = exportPostman(workspace());
  expect(report.converted).toBe(4);
  const globals = {
    values: ['TOKEN:t-1', 'USER:kim', 'PASSWORD:pw', 'KEY:k-9'].map((s) => ({
      key: s.split(':')[0],
      value: s.split(':')[1],
      enabled: true,
    })),
  };
  const summary = await new Promise<Parameters<Parameters<typeof newman.run>[1]>[1]>((resolve, reject) =>
    newman.run({ collection, globals, reporters: [] }, (error, result) => (error ? reject(error) : resolve(result))),
  );
  expect(summary.run.failures).toEqual([]);
  expect(summary.run.stats.assertions.total).toBe(1);

  expect(seen.map((s) => [s.method, s.url])).toEqual([
    ['GET', '/items?page=2'],
    ['POST', '/items'],
    ['PUT', '/form'],
    ['DELETE', '/items/7?X-Key=k-9'],
  ]);
  expect(seen[0].headers.authorization).toBe('Bearer t-1');
  expect(seen[0].headers.accept).toBe('application/json');
  expect(JSON.parse(seen[1].body)).toEqual({ name: 'pen' });
  expect(seen[1].headers['content-type']).toContain('application/json');
  expect(seen[2].body).toBe('a=1%202');
  expect(seen[2].headers.authorization).toBe(`Basic ${Buffer.from('kim:pw').toString('base64')}`);
});
