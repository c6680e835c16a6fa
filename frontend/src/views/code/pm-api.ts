// The names a script can reach on `pm` and `console`, for completion in the script editors.
// Members the workbench tells users it does not support (sending extra requests, choosing the
// next request) are left out.

type Kind = 'function' | 'property';
type Members = { [name: string]: Kind | Members };

/** Members of one kind, by name (built at run time: names such as toString clash with literals' types). */
const named = (kind: Kind, names: string): Members => Object.fromEntries(names.split(' ').map((name) => [name, kind]));

const SCOPE: Members = {
  get: 'function',
  has: 'function',
  set: 'function',
  unset: 'function',
  toObject: 'function',
  replaceIn: 'function',
};

const HEADERS: Members = {
  get: 'function',
  has: 'function',
  add: 'function',
  upsert: 'function',
  remove: 'function',
  each: 'function',
  all: 'function',
  toJSON: 'function',
  toObject: 'function',
};

const SCRIPT_GLOBALS: Members = {
  pm: {
    test: { skip: 'function', index: 'function' },
    expect: 'function',
    response: {
      code: 'property',
      status: 'property',
      responseTime: 'property',
      headers: HEADERS,
      text: 'function',
      json: 'function',
      to: { have: { status: 'function', header: 'function', jsonBody: 'function' }, be: { json: 'property' } },
    },
    request: {
      method: 'property',
      url: named('function', 'update toString'),
      headers: HEADERS,
      body: {
        ...named('property', 'mode raw urlencoded'),
        graphql: named('property', 'query variables'),
        ...named('function', 'update toJSON toString'),
      },
    },
    environment: SCOPE,
    collectionVariables: SCOPE,
    globals: SCOPE,
    variables: SCOPE,
  },
  console: { log: 'function', info: 'function', warn: 'function', error: 'function', debug: 'function' },
};

export interface PmCompletion {
  /** Where the word being completed starts, counted in the text before the cursor. */
  from: number;
  options: Array<{ label: string; type: 'function' | 'property' | 'namespace' }>;
}

/** The members that may follow the dotted path the text before the cursor ends with. */
export function completePm(before: string): PmCompletion | null {
  const match = /(?:^|[^\w$.])((?:[A-Za-z_$][\w$]*\.)*[\w$]*)$/.exec(before);
  if (!match) return null;
  const parts = match[1].split('.');
  const word = parts.pop()!;
  let members: Members = SCRIPT_GLOBALS;
  for (const part of parts) {
    const next = Object.hasOwn(members, part) ? members[part] : undefined;
    if (!next || typeof next === 'string') return null;
    members = next;
  }
  // A bare word completes to `pm` or `console` only once it is typed as their start.
  if (parts.length === 0 && word === '') return null;
  const options = Object.entries(members)
    .filter(([name]) => name.startsWith(word))
    .map(([label, kind]) => ({ label, type: typeof kind === 'string' ? kind : ('namespace' as const) }));
  return options.length ? { from: before.length - word.length, options } : null;
}
