// Published documents nobody here wrote, used to test the converters on real input. They are
// installed at pinned versions into a folder of the build (never into the product's lockfile)
// the first time the tests run there; that folder keeps its own package list.

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';

export const PACKAGES = {
  '@octokit/openapi': '23.0.2',
  '@readme/oas-examples': '8.2.2',
  newman: '6.2.2',
} as const;

export function realDocumentsFolder(): string {
  return resolve(process.env.CORVANE_REALDOCS_DIR ?? join(import.meta.dirname, '..', 'node_modules', '.realdocs'));
}

export function packageFolder(name: keyof typeof PACKAGES): string {
  return join(realDocumentsFolder(), 'node_modules', name);
}

export default function install(): void {
  const folder = realDocumentsFolder();
  const missing = Object.entries(PACKAGES).filter(([name, version]) => {
    const manifest = join(folder, 'node_modules', name, 'package.json');
    return (
      !existsSync(manifest) ||
      !execFileSync('node', ['-p', `require(${JSON.stringify(manifest)}).version`])
        .toString()
        .includes(version)
    );
  });
  if (missing.length === 0) return;
  execFileSync(
    'npm',
    [
      'install',
      '--prefix',
      folder,
      '--save-exact',
      '--ignore-scripts',
      '--no-audit',
      '--no-fund',
      ...Object.entries(PACKAGES).map(([n, v]) => `${n}@${v}`),
    ],
    { stdio: 'inherit' },
  );
}
