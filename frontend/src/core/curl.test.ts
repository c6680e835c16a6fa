import { describe, expect, it } from 'vitest';
import { curlCommand, shellQuote } from './curl';
import type { RequestDoc, SecretName, Workspace } from './types';
import { request } from '../testing/fake-core';

const workspace = {
  schema: 1,
  id: 'w',
  name: 'w',
  folders: [],
  requests: [],
  globals: [
    { key: 'baseUrl', value: 'http://127.0.0.1:1' },
    { key: 'host', value: 'api.example.com' },
    { key: 'API_KEY', value: '', secret: true },
    { key: 'off', value: 'never', enabled: false },
  ],
  environments: [
    {
      id: 'prod',
      name: '운영',
      values: [
        { key: 'baseUrl', value: 'https://{{host}}' },
        { key: 'user', value: "o'brien" },
      ],
    },
  ],
} as unknown as Workspace;

const plain = (extra: Partial<RequestDoc>) =>
  request('r', { url: '{{baseUrl}}/v1', settings: { timeout: 0, followRedirects: false }, ...extra });

function curl(extra: Partial<RequestDoc>, environmentId = '', secretNames: SecretName[] = []) {
  return curlCommand(plain(extra), { workspace, environmentId, secretNames });
}

describe('copying a request as a curl command', () => {
  it.each<[string, Partial<RequestDoc>, string, SecretName[], string]>([
    ['globals without an environment', {}, '', [], 'curl http://127.0.0.1:1/v1'],
    ['the environment over the globals, nested references resolved', {}, 'prod', [], 'curl https://api.example.com/v1'],
    ['a request variable over both', { variables: [{ key: 'baseUrl', value: 'http://local' }] }, 'prod', [], 'curl http://local/v1'],
    [
      'a secret pair in a query stays a reference',
      { query: [{ key: 'key', value: '{{API_KEY}}' }] },
      '',
      [],
      `curl 'http://127.0.0.1:1/v1?key={{API_KEY}}'`,
    ],
    [
      'a stored secret of the environment hides its shared value',
      { headers: [{ key: 'X-User', value: '{{user}}' }] },
      'prod',
      [{ workspace: 'w', scope: 'prod', key: 'user' }],
      `curl https://api.example.com/v1 \\\n  -H 'X-User: {{user}}'`,
    ],
    [
      'a stored secret of another environment does not',
      { headers: [{ key: 'X-User', value: '{{user}}' }] },
      'prod',
      [{ workspace: 'w', scope: 'dev', key: 'user' }],
      `curl https://api.example.com/v1 \\\n  -H 'X-User: o'\\''brien'`,
    ],
    [
      'a stored global secret hides a request variable of that name',
      { auth: { type: 'bearer', token: '{{TOKEN}}' }, variables: [{ key: 'TOKEN', value: 'leaked' }] },
      '',
      [{ workspace: 'w', scope: '', key: 'TOKEN' }],
      `curl http://127.0.0.1:1/v1 \\\n  -H 'Authorization: Bearer {{TOKEN}}'`,
    ],
    [
      'an unknown name and a cycle stay as written',
      {
        url: '{{nowhere}}/{{a}}',
        variables: [
          { key: 'a', value: '{{b}}' },
          { key: 'b', value: '{{a}}' },
        ],
      },
      '',
      [],
      `curl '{{nowhere}}/{{a}}'`,
    ],
    [
      'basic auth, a JSON body and its content type, redirects and time limit',
      {
        method: 'post',
        auth: { type: 'basic', username: 'kim', password: '{{API_KEY}}' },
        body: { mode: 'json', text: '{"a": 1}' },
        settings: { timeout: 5000, followRedirects: true },
      },
      '',
      [],
      `curl -X POST http://127.0.0.1:1/v1 \\\n  -H 'Content-Type: application/json' \\\n  --user 'kim:{{API_KEY}}' \\\n  --data-raw '{"a": 1}' \\\n  --location \\\n  --max-time 5`,
    ],
    [
      'a user content type wins, an API key in the query replaces the pair of its name',
      {
        method: 'PUT',
        headers: [{ key: 'content-type', value: 'text/csv' }],
        query: [
          { key: 'k', value: 'old' },
          { key: 'q', value: 'a b&c' },
        ],
        auth: { type: 'apiKey', key: 'k', value: '{{API_KEY}}', in: 'query' },
        body: { mode: 'text', text: 'x' },
      },
      '',
      [],
      `curl -X PUT 'http://127.0.0.1:1/v1?q=a+b%26c&k={{API_KEY}}' \\\n  -H 'content-type: text/csv' \\\n  --data-raw x`,
    ],
    [
      'form fields and a GraphQL body',
      { method: 'POST', body: { mode: 'urlencoded', fields: [{ key: 'n', value: '{{host}} 1' }] } },
      '',
      [],
      `curl -X POST http://127.0.0.1:1/v1 \\\n  -H 'Content-Type: application/x-www-form-urlencoded' \\\n  --data-raw n=api.example.com+1`,
    ],
    [
      'GraphQL with its variables as JSON',
      { method: 'POST', body: { mode: 'graphql', query: '{ me }', variables: '{"id": "{{host}}"}' } },
      '',
      [],
      `curl -X POST http://127.0.0.1:1/v1 \\\n  -H 'Content-Type: application/json' \\\n  --data-raw '{"query":"{ me }","variables":{"id":"api.example.com"}}'`,
    ],
  ])('%s', (_, extra, environmentId, secretNames, expected) => {
    expect(curl(extra, environmentId, secretNames)).toBe(expected);
  });

  it('never puts a secret value on the command line', () => {
    const command = curl(
      {
        headers: [{ key: 'Authorization', value: 'Bearer {{TOKEN}}' }],
        variables: [{ key: 'TOKEN', value: 'shared-but-secret', secret: true }],
      },
      '',
    );
    expect(command).not.toContain('shared-but-secret');
    expect(command).toContain('{{TOKEN}}');
  });

  it.each([
    ['plain', 'plain'],
    ['', "''"],
    ["it's", `'it'\\''s'`],
    ['$(rm -rf /)', `'$(rm -rf /)'`],
    ['a\nb', `'a\nb'`],
  ])('quotes %j for the shell', (text, quoted) => {
    expect(shellQuote(text)).toBe(quoted);
  });
});
