import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Pair, Workspace } from '../src/core/types';
import { convertImport, exportPostman, type ConversionResult } from '../src/convert';
import { isSecretName } from '../src/convert/secrets';
import { packageFolder } from './packages';

const REFERENCE = /\{\{[^{}]+\}\}/;

/** Every secret-looking value left in the shared document: none may remain. */
function secretsLeft(workspace: Workspace): string[] {
  const left: string[] = [];
  const pairs = (list: Pair[] | undefined, where: string) => {
    for (const p of list ?? []) {
      if ((isSecretName(p.key) || p.secret) && p.value && !REFERENCE.test(p.value)) left.push(`${where}/${p.key}`);
    }
  };
  pairs(workspace.globals, 'globals');
  for (const env of workspace.environments) pairs(env.values, `environments/${env.id}`);
  for (const r of workspace.requests) {
    for (const key of ['headers', 'query', 'variables'] as const) pairs(r[key], `requests/${r.id}/${key}`);
    pairs(r.body.fields, `requests/${r.id}/body`);
    for (const field of ['token', 'username', 'password', 'value'] as const) {
      const value = r.auth[field];
      if (typeof value === 'string' && value && !REFERENCE.test(value)) left.push(`requests/${r.id}/auth/${field}`);
    }
  }
  return left;
}

function check(result: ConversionResult): void {
  expect(secretsLeft(result.workspace)).toEqual([]);
  expect(result.report.converted).toBe(result.workspace.requests.length);
  expect(result.report.issues.length).toBeLessThanOrEqual(5000);
  // What was converted also exports, and the export imports back with the same requests.
  const exported = exportPostman(result.workspace);
  const back = convertImport(JSON.stringify(exported.collection), 'postman-collection.json');
  expect(back.workspace.requests.length).toBe(exported.report.converted);
}

describe("GitHub's OpenAPI description", () => {
  it('converts every operation with its servers, placeholders and examples', () => {
    const file = join(packageFolder('@octokit/openapi'), 'generated', 'api.github.com.json');
    const text = readFileSync(file, 'utf8');
    const doc = JSON.parse(text);
    let operations = 0;
    for (const item of Object.values<Record<string, unknown>>(doc.paths)) {
      operations += Object.keys(item).filter((m) => ['get', 'put', 'post', 'delete', 'patch', 'head', 'options'].includes(m)).length;
    }
    const started = performance.now();
    const result = convertImport(text, 'api.github.com.json');
    console.log(`GitHub description: ${operations} operations converted in ${Math.round(performance.now() - started)} ms`);
    expect(result.report.format).toBe('openapi');
    expect(result.workspace.requests).toHaveLength(operations);
    expect(result.workspace.globals[0]).toEqual({ key: 'BASE_URL', value: 'https://api.github.com', enabled: true });
    expect(result.workspace.folders.length).toBeGreaterThan(10);
    const get = result.workspace.requests.find((r) => r.url === '{{BASE_URL}}/repos/{{owner}}/{{repo}}');
    expect(get?.variables.map((v) => v.key)).toEqual(['owner', 'repo']);
    check(result);
  });
});

describe('published OpenAPI and Swagger examples', () => {
  const root = packageFolder('@readme/oas-examples');
  const documents = ['2.0', '3.0', '3.1'].flatMap((version) =>
    readdirSync(join(root, version, 'json'), { recursive: true })
      .map(String)
      .filter((name) => name.endsWith('.json'))
      .map((name) => [`${version}/${name}`, join(root, version, 'json', name)]),
  );

  it('has documents of every version', () => {
    expect(documents.filter(([name]) => name.startsWith('2.0/')).length).toBeGreaterThan(0);
    expect(documents.filter(([name]) => name.startsWith('3.1/')).length).toBeGreaterThan(0);
  });

  it.each(documents)('%s', (_name, file) => {
    const result = convertImport(readFileSync(file, 'utf8'), _name);
    expect(result.report.format).toBe('openapi');
    check(result);
  });
});
