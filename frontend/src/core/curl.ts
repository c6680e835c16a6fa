// The open request as a `curl` command line, to paste into a terminal or a bug report. Variables
// are resolved from the globals, the chosen environment and the request's own variables, in
// that order of precedence; a secret (a pair marked secret, or a name kept in the credential
// store) and any name without a value stay as their {{NAME}} reference, so no secret value ever
// reaches the clipboard. A value that refers to a secret keeps that reference inside it.

import type { Pair, RequestDoc, SecretName, Workspace } from './types';

const REFERENCE = /\{\{([^{}]+)\}\}/g;
const MAX_DEPTH = 32;

interface Sources {
  workspace: Workspace;
  environmentId: string;
  secretNames: SecretName[];
}

const counts = (pair: Pair) => pair.enabled !== false && pair.key.trim() !== '';

/** Name → raw value of every variable the page may show, and the set of secret names. */
function variables(request: RequestDoc, { workspace, environmentId, secretNames }: Sources) {
  const values = new Map<string, string>();
  const secret = new Set<string>();
  const environment = workspace.environments?.find((e) => e.id === environmentId);
  for (const list of [workspace.globals, environment?.values, request.variables]) {
    for (const pair of (list ?? []).filter(counts)) {
      if (pair.secret) {
        values.delete(pair.key);
        secret.add(pair.key);
      } else {
        values.set(pair.key, pair.value ?? '');
        secret.delete(pair.key);
      }
    }
  }
  for (const name of secretNames) {
    if (name.scope === '' || name.scope === environmentId) {
      values.delete(name.key);
      secret.add(name.key);
    }
  }
  return { values, secret };
}

type Resolve = (text: string) => string;

function resolver(request: RequestDoc, sources: Sources): Resolve {
  const { values, secret } = variables(request, sources);
  const substitute = (text: string, depth: number, pending: Set<string>): string =>
    text.replace(REFERENCE, (reference, inner: string) => {
      const name = inner.trim();
      if (secret.has(name) || !values.has(name) || pending.has(name) || depth >= MAX_DEPTH) return reference;
      pending.add(name);
      const value = substitute(values.get(name)!, depth + 1, pending);
      pending.delete(name);
      return value;
    });
  return (text) => substitute(text, 0, new Set());
}

/** Quotes a word for POSIX shells. */
export function shellQuote(text: string): string {
  return /^[\w@%+=:,./-]+$/.test(text) ? text : `'${text.replaceAll("'", `'\\''`)}'`;
}

/** Form-encodes a text, leaving {{NAME}} references readable so they can be filled in later. */
function formEncode(text: string): string {
  let out = '';
  let last = 0;
  for (const match of text.matchAll(REFERENCE)) {
    out += encodeURIComponent(text.slice(last, match.index)).replaceAll('%20', '+') + match[0];
    last = match.index + match[0].length;
  }
  return out + encodeURIComponent(text.slice(last)).replaceAll('%20', '+');
}

function withQuery(url: string, query: Array<[string, string]>): string {
  if (query.length === 0) return url;
  const encoded = query.map(([k, v]) => `${formEncode(k)}=${formEncode(v)}`).join('&');
  const hash = url.indexOf('#');
  const [base, fragment] = hash >= 0 ? [url.slice(0, hash), url.slice(hash)] : [url, ''];
  return base + (base.includes('?') ? '&' : '?') + encoded + fragment;
}

function bodyArgs(request: RequestDoc, resolve: Resolve): { args: string[]; contentType: string } {
  const body = request.body ?? { mode: 'none' };
  switch (body.mode) {
    case 'json':
      return { args: ['--data-raw', resolve(body.text ?? '')], contentType: 'application/json' };
    case 'text':
      return { args: ['--data-raw', resolve(body.text ?? '')], contentType: 'text/plain; charset=utf-8' };
    case 'urlencoded': {
      const fields = (body.fields ?? []).filter(counts);
      const form = fields.map((f) => `${formEncode(resolve(f.key))}=${formEncode(resolve(f.value ?? ''))}`).join('&');
      return { args: ['--data-raw', form], contentType: 'application/x-www-form-urlencoded' };
    }
    case 'graphql': {
      const variablesText = resolve(body.variables?.trim() ? body.variables : '{}');
      let variablesValue: unknown;
      try {
        variablesValue = JSON.parse(variablesText);
      } catch {
        // A reference kept in place of a value leaves the text unparsable: it goes as written.
        variablesValue = variablesText;
      }
      const json = JSON.stringify({ query: resolve(body.query ?? ''), variables: variablesValue });
      return { args: ['--data-raw', json], contentType: 'application/json' };
    }
    default:
      return { args: [], contentType: '' };
  }
}

/** The request as one `curl` command, continued over lines with backslashes. */
export function curlCommand(request: RequestDoc, sources: Sources): string {
  const resolve = resolver(request, sources);
  const method = (request.method || 'GET').toUpperCase();
  const query: Array<[string, string]> = (request.query ?? []).filter(counts).map((p) => [resolve(p.key), resolve(p.value ?? '')]);
  const headers = new Map<string, [string, string]>();
  const setHeader = (name: string, value: string) => headers.set(name.toLowerCase(), [name, value]);
  for (const pair of (request.headers ?? []).filter(counts)) setHeader(resolve(pair.key), resolve(pair.value ?? ''));

  const auth = request.auth ?? { type: 'none' };
  const extra: string[] = [];
  if (auth.type === 'bearer') setHeader('Authorization', `Bearer ${resolve(auth.token ?? '')}`);
  if (auth.type === 'basic') extra.push('--user', `${resolve(auth.username ?? '')}:${resolve(auth.password ?? '')}`);
  if (auth.type === 'apiKey') {
    const name = resolve(auth.key ?? '');
    const value = resolve(auth.value ?? '');
    if (auth.in === 'query') {
      const kept = query.filter(([k]) => k !== name);
      query.splice(0, query.length, ...kept, [name, value]);
    } else {
      setHeader(name, value);
    }
  }

  const body = bodyArgs(request, resolve);
  if (body.contentType && !headers.has('content-type')) setHeader('Content-Type', body.contentType);

  const words: string[][] = [['curl', ...(method === 'GET' ? [] : ['-X', method]), withQuery(resolve(request.url ?? ''), query)]];
  for (const [name, value] of headers.values()) words.push(['-H', `${name}: ${value}`]);
  if (extra.length) words.push(extra);
  if (body.args.length) words.push(body.args);
  if (request.settings?.followRedirects) words.push(['--location']);
  if (request.settings?.timeout) words.push(['--max-time', String(request.settings.timeout / 1000)]);
  return words.map((line) => line.map(shellQuote).join(' ')).join(' \\\n  ');
}
