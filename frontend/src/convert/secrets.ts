// Moving credential-looking values out of a converted workspace: each becomes a private secret
// under a fresh IMPORTED_ name, and the shared document keeps only the {{name}} reference.

import type { Pair, RequestDoc, Workspace } from '../core/types';
import { Conversion, formPairs, isObject, mergePairs, queryText, splitUrl } from './context';
import { ConversionError, type Json } from './types';

const SECRET_NAME =
  /(?:authorization|cookie|password|passwd|secret|(?:^|[_ .-])(?:token|api[_ .-]?key)(?:$|[_ .-])|^(?:accessToken|refreshToken|clientSecret|apiKey)$)/i;
const REFERENCE = /\{\{[^{}]+\}\}/;
const MAX_JSON_DEPTH = 50;

export const SECRET_ISSUE = {
  pair: '비밀값을 개인 저장소로 옮기고 공유 문서에는 변수 참조만 남겼습니다.',
  address: '주소에 포함된 인증 비밀값을 개인 변수 참조로 바꿨습니다.',
  script:
    '가져온 JavaScript는 기본 비활성입니다. 알려진 비밀값 패턴은 참조로 바꿨지만 난독화된 비밀값까지 판별하지 못하므로 검토 후 실행을 허용하세요.',
  auth: '인증 비밀값을 개인 저장소로 옮기고 변수 참조로 바꿨습니다.',
  json: 'JSON의 명시적 비밀 필드 값을 변수 참조로 바꿨습니다.',
  badJson: 'JSON 본문 문법을 확인하세요. 원문 문자열을 유지했습니다.',
  badGraphql: 'GraphQL 변수 JSON 문법을 확인하세요. 원문 문자열을 유지했습니다.',
} as const;

export function isSecretName(name: string): boolean {
  return SECRET_NAME.test(name);
}

export class SecretSeparation {
  constructor(private readonly conv: Conversion) {}

  /** The reference that replaces the value, or the value itself when it may stay. */
  move(value: string, sourceName: string, scope?: string): string {
    if (!value || REFERENCE.test(value)) return value;
    const key = this.conv.privateName(sourceName);
    this.conv.secrets.push(scope === undefined ? { key, value } : { key, value, scope });
    return `{{${key}}}`;
  }

  pairs(pairs: Pair[], path: string, scope?: string): Pair[] {
    return pairs.map((pair) => {
      const next = { ...pair };
      if (pair.secret === true || isSecretName(pair.key)) {
        next.value = this.move(pair.value ?? '', pair.key, scope);
        if (next.value !== (pair.value ?? '')) this.conv.issue(path, SECRET_ISSUE.pair);
      }
      if (next.value) delete next.secret;
      return next;
    });
  }

  address(value: string, path: string, scope?: string): string {
    const scheme = /^(?:https?|wss?):\/\//i.exec(value);
    if (!scheme) return value;
    let rest = value.slice(scheme[0].length);
    const authorityEnd = rest.search(/[/?#]/);
    const authority = authorityEnd < 0 ? rest : rest.slice(0, authorityEnd);
    const at = authority.lastIndexOf('@');
    if (at >= 0) {
      const info = authority.slice(0, at);
      const colon = info.indexOf(':');
      const user = this.move(decode(colon < 0 ? info : info.slice(0, colon)), 'URL_USERNAME', scope);
      const password = colon < 0 ? undefined : this.move(decode(info.slice(colon + 1)), 'URL_PASSWORD', scope);
      const rebuilt = password === undefined ? user : `${user}:${password}`;
      if (rebuilt !== info) this.conv.issue(path, SECRET_ISSUE.address);
      rest = `${rebuilt}@${authority.slice(at + 1)}${authorityEnd < 0 ? '' : rest.slice(authorityEnd)}`;
    }
    const question = rest.indexOf('?');
    if (question < 0) return scheme[0] + rest;
    const hash = rest.indexOf('#', question);
    const query = formPairs(hash < 0 ? rest.slice(question + 1) : rest.slice(question + 1, hash));
    let moved = false;
    for (const pair of query) {
      if (!isSecretName(pair.key)) continue;
      const next = this.move(pair.value ?? '', pair.key, scope);
      moved ||= next !== pair.value;
      pair.value = next;
    }
    if (!moved) return scheme[0] + rest;
    this.conv.issue(path, SECRET_ISSUE.address);
    return `${scheme[0]}${rest.slice(0, question)}?${queryText(query)}${hash < 0 ? '' : rest.slice(hash)}`;
  }

  script(script: string | undefined, path: string): string {
    if (!script || !script.trim()) return '';
    const literal = `(['"])((?:\\\\.|(?!\\QUOTE)[^\\\\\\n])*)\\QUOTE`;
    const lit = (n: number) => literal.replaceAll('QUOTE', String(n));
    const replaceValue = (whole: string, name: string, quoted: string, raw: string): string => {
      if (!isSecretName(name)) return whole;
      const next = this.move(unescape(raw), name);
      return next === unescape(raw) ? whole : whole.slice(0, whole.length - quoted.length) + JSON.stringify(next);
    };
    let out = script.replace(
      new RegExp(`\\bset\\s*\\(\\s*${lit(1)}\\s*,\\s*${lit(3)}`, 'g'),
      (whole, _q1: string, name: string, q3: string, raw: string) => replaceValue(whole, unescape(name), `${q3}${raw}${q3}`, raw),
    );
    out = out.replace(
      new RegExp(`(?:([A-Za-z_$][\\w$]*)|${lit(2)})\\s*[:=]\\s*${lit(4)}`, 'g'),
      (whole, ident: string | undefined, _q2: string, quotedName: string | undefined, q4: string, raw: string) =>
        replaceValue(whole, ident ?? unescape(quotedName ?? ''), `${q4}${raw}${q4}`, raw),
    );
    out = out.replace(new RegExp(lit(1), 'g'), (whole, _q: string, raw: string) => {
      const value = unescape(raw);
      if (!/^(?:Bearer|Basic) +\S/i.test(value)) return whole;
      const next = this.move(value, 'SCRIPT_AUTHORIZATION');
      return next === value ? whole : JSON.stringify(next);
    });
    this.conv.issue(path, SECRET_ISSUE.script);
    return out;
  }

  /** Moves secret-named string members of a parsed JSON value; true when something moved. */
  json(value: Json, depth = 0): boolean {
    if (depth > MAX_JSON_DEPTH) throw new ConversionError('JSON 본문의 계층이 너무 깊습니다.');
    let moved = false;
    if (Array.isArray(value)) {
      for (const element of value) moved = this.json(element, depth + 1) || moved;
    } else if (isObject(value)) {
      for (const [key, member] of Object.entries(value)) {
        if (typeof member === 'string' && isSecretName(key)) {
          value[key] = this.move(member, key);
          moved ||= value[key] !== member;
        } else moved = this.json(member, depth + 1) || moved;
      }
    }
    return moved;
  }

  /** A JSON text with its secret members moved, re-indented only when something moved. */
  jsonText(source: string, path: string, badReason: string | null): string {
    let parsed: Json;
    try {
      parsed = JSON.parse(source) as Json;
    } catch {
      if (badReason) this.conv.issue(path, badReason);
      return source;
    }
    if (!this.json(parsed)) return source;
    this.conv.issue(path, SECRET_ISSUE.json);
    return JSON.stringify(parsed, null, 2);
  }

  request(request: RequestDoc): void {
    const path = `requests/${request.id}`;
    const split = splitUrl(this.address(request.url, `${path}/url`));
    request.url = split.url;
    request.query = mergePairs(split.query, request.query ?? []);
    request.headers = this.pairs(request.headers ?? [], `${path}/headers`);
    request.query = this.pairs(request.query, `${path}/query`);
    request.variables = this.pairs(request.variables ?? [], `${path}/variables`);
    if (request.body?.fields) request.body.fields = this.pairs(request.body.fields, `${path}/body/fields`);
    this.auth(request, `${path}/auth`);
    const body = request.body;
    if (body?.mode === 'json' && body.text?.trim()) body.text = this.jsonText(body.text, `${path}/body`, SECRET_ISSUE.badJson);
    if (body?.mode === 'graphql' && body.variables?.trim()) {
      body.variables = this.jsonText(body.variables, `${path}/body/variables`, SECRET_ISSUE.badGraphql);
    }
    if (request.scripts) {
      request.scripts.preRequest = this.script(request.scripts.preRequest, `${path}/scripts/preRequest`);
      request.scripts.tests = this.script(request.scripts.tests, `${path}/scripts/tests`);
    }
    for (const example of request.examples ?? []) {
      if (typeof example.body === 'string' && example.body.trim()) {
        example.body = this.jsonText(example.body, `${path}/examples`, null);
      }
    }
  }

  private auth(request: RequestDoc, path: string): void {
    const auth = request.auth;
    if (!auth) return;
    const fields =
      auth.type === 'bearer'
        ? ['token']
        : auth.type === 'basic'
          ? ['username', 'password']
          : /^api-?key$/i.test(auth.type)
            ? ['value']
            : [];
    for (const field of fields) {
      const value = typeof auth[field] === 'string' ? (auth[field] as string) : '';
      const next = this.move(value, `${auth.type}_${field}`);
      if (next === value) continue;
      auth[field] = next;
      this.conv.issue(path, SECRET_ISSUE.auth);
    }
  }
}

/** Applies the separation to the whole workspace in place; the secrets land in the conversion. */
export function separateSecrets(conv: Conversion, workspace: Workspace): void {
  for (const pair of allPairs(workspace)) conv.used.add(pair.key);
  const separation = new SecretSeparation(conv);
  workspace.globals = separation.pairs(workspace.globals ?? [], 'globals');
  for (const env of workspace.environments ?? []) env.values = separation.pairs(env.values ?? [], `environments/${env.id}/values`, env.id);
  for (const pair of workspace.globals) pair.value = separation.address(pair.value ?? '', 'globals');
  for (const env of workspace.environments ?? []) {
    for (const pair of env.values) pair.value = separation.address(pair.value ?? '', `environments/${env.id}/values`, env.id);
  }
  for (const request of workspace.requests ?? []) separation.request(request);
}

function allPairs(workspace: Workspace): Pair[] {
  const lists: Pair[][] = [workspace.globals ?? [], ...(workspace.environments ?? []).map((e) => e.values ?? [])];
  for (const r of workspace.requests ?? []) lists.push(r.variables ?? [], r.headers ?? [], r.query ?? [], r.body?.fields ?? []);
  return lists.flat();
}

function decode(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

function unescape(raw: string): string {
  return raw.replace(/\\(.)/g, (_, c: string) => ({ n: '\n', r: '\r', t: '\t' })[c] ?? c);
}
