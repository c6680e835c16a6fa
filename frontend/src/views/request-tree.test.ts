import { describe, expect, it } from 'vitest';
import { requestBadge, requestTree } from './request-tree';
import { request } from '../testing/fake-core';
import type { Workspace } from '../core/types';

const workspace = (extra: Partial<Workspace>): Workspace => ({
  schema: 1,
  id: 'ws',
  name: 'w',
  globals: [],
  folders: [],
  requests: [],
  environments: [],
  ...extra,
});

describe('request tree', () => {
  const ws = workspace({
    folders: [
      { id: 'users', name: 'Users', parentId: null },
      { id: 'admin', name: 'Admin', parentId: 'users' },
      { id: 'loop', name: 'Loop', parentId: 'loop' },
    ],
    requests: [
      request('late', { name: 'List users', url: 'https://x/USERS', folderId: 'users', order: 2 }),
      request('early', { name: 'Create user', folderId: 'users', order: 1 }),
      request('deep', { name: 'Ban', folderId: 'admin' }),
      request('stray', { name: 'Health', folderId: 'gone' }),
    ],
  });

  it('nests folders, sorts by order and keeps requests of missing folders at the top level', () => {
    const tree = requestTree(ws, '');
    expect(tree.folders.map((f) => f.folder.id)).toEqual(['users']);
    expect(tree.folders[0].requests.map((r) => r.id)).toEqual(['early', 'late']);
    expect(tree.folders[0].folders[0].requests.map((r) => r.id)).toEqual(['deep']);
    expect(tree.requests.map((r) => r.id)).toEqual(['stray']);
  });

  it.each([
    ['users', ['late']],
    ['USER', ['late', 'early']],
    ['ban', ['deep']],
    ['nothing', []],
  ])('search %j matches name or address ignoring case', (search, ids) => {
    const tree = requestTree(ws, search);
    const found = [
      ...tree.requests,
      ...tree.folders.flatMap(function walk(node): typeof tree.requests {
        return [...node.requests, ...node.folders.flatMap(walk)];
      }),
    ].map((r) => r.id);
    expect(found.sort()).toEqual([...ids].sort());
  });

  it('badges streaming and GraphQL requests with their protocol', () => {
    expect(['http', '', 'graphql', 'ws', 'grpc'].map((protocol) => requestBadge(request('r', { method: 'POST', protocol })))).toEqual([
      'POST',
      'POST',
      'GRAPHQL',
      'WS',
      'GRPC',
    ]);
  });
});
