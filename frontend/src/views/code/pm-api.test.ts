import { describe, expect, it } from 'vitest';
import { completePm } from './pm-api';

const labels = (before: string) => completePm(before)?.options.map((o) => o.label) ?? null;

describe('completion of the script API names', () => {
  it.each([
    ['p', ['pm']],
    ['  pm.te', ['test']],
    ['pm.environment.', ['get', 'has', 'set', 'unset', 'toObject', 'replaceIn']],
    ['x = pm.response.to.have.', ['status', 'header', 'jsonBody']],
    ['pm.request.body.graphql.q', ['query']],
    ['if (pm.response.he', ['headers']],
    ['console.w', ['warn']],
    ['pm.sendRequest', null],
    ['pm.execution.', null],
    ['pm.nothing.', null],
    ['pm.test.skip.', null],
    ['foo.', null],
    ['', null],
    ['pm.constructor.', null],
    ['obj.pm.', null],
  ])('after %j offers %j', (before, expected) => {
    expect(labels(before)).toEqual(expected);
  });

  it('replaces only the word being typed and tells functions from objects', () => {
    expect(completePm('a; pm.res')).toEqual({ from: 6, options: [{ label: 'response', type: 'namespace' }] });
    expect(completePm('pm.response.j')?.options).toEqual([{ label: 'json', type: 'function' }]);
  });
});
