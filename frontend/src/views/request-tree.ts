// The request tree of the left rail: folders nested by their parent, requests inside their
// folder sorted by `order` (a request whose folder is missing sits at the top level), and the
// search that keeps requests whose name or address contains the text, ignoring case.

import type { Folder, RequestDoc, Workspace } from '../core/types';

export interface TreeFolder {
  folder: Folder;
  folders: TreeFolder[];
  requests: RequestDoc[];
}

export interface Tree {
  folders: TreeFolder[];
  requests: RequestDoc[];
}

const byOrder = (a: RequestDoc, b: RequestDoc) => (Number(a.order) || 0) - (Number(b.order) || 0);

export function requestTree(workspace: Workspace, search: string): Tree {
  const needle = search.trim().toLowerCase();
  const matches = (r: RequestDoc) =>
    !needle || (r.name ?? '').toLowerCase().includes(needle) || (r.url ?? '').toLowerCase().includes(needle);
  const folders = workspace.folders ?? [];
  const known = new Set(folders.map((f) => f.id));
  const requests = (workspace.requests ?? []).filter(matches).sort(byOrder);
  const inFolder = (id: string | null) => requests.filter((r) => (r.folderId && known.has(r.folderId) ? r.folderId : null) === id);

  const build = (parent: string | null, seen: Set<string>): TreeFolder[] =>
    folders
      .filter((f) => (f.parentId && known.has(f.parentId) ? f.parentId : null) === parent && !seen.has(f.id))
      .map((folder) => {
        const inner = new Set(seen).add(folder.id);
        return { folder, folders: build(folder.id, inner), requests: inFolder(folder.id) };
      })
      .filter((node) => !needle || node.requests.length > 0 || node.folders.length > 0);

  return { folders: build(null, new Set()), requests: inFolder(null) };
}

/** The badge of a request: its method, or for streaming and GraphQL requests the protocol. */
export function requestBadge(request: RequestDoc): string {
  const protocol = (request.protocol ?? '').toLowerCase();
  return !protocol || protocol === 'http' ? request.method : protocol.toUpperCase();
}
