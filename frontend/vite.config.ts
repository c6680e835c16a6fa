import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

// The program's version is written once, in the project line of the top CMakeLists.txt; the
// page shows the same one before the core has answered.
const version = /project\(corvane VERSION ([0-9.]+)/.exec(readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8'))?.[1];
if (!version) throw new Error('the version is missing from the project line of CMakeLists.txt');

// The build folder passes --outDir (several build folders share this source tree); a plain
// `vite build` writes to dist/ beside the sources. Assets are addressed from the root, like
// /rpc, so the page also loads when the service answers a deeper path with index.html.
//
// For working on the page with `vite` or `vite preview`, set CORVANE_SERVICE_URL to a running
// `corvane serve` address: /rpc and /mcp are passed on as if the page came from the service
// itself (its Host and Origin), so the service's same-origin check accepts them.
const service = process.env.CORVANE_SERVICE_URL;
const passOn = {
  target: service,
  changeOrigin: true,
  configure(proxy: {
    on(event: 'proxyReq', listener: (request: { getHeader(n: string): unknown; setHeader(n: string, v: string): void }) => void): void;
  }) {
    proxy.on('proxyReq', (request) => {
      if (request.getHeader('origin')) request.setHeader('origin', new URL(service!).origin);
    });
  },
};
const proxy = service ? { '/rpc': passOn, '/mcp': passOn } : undefined;

export default defineConfig({
  base: '/',
  define: { __CORVANE_VERSION__: JSON.stringify(version) },
  build: {
    target: 'es2022',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The only lazy chunk (the import and export converters) has no dependencies to preload;
    // without the preload helper the first paint carries nothing for it.
    modulePreload: false,
  },
  server: { proxy },
  preview: { proxy },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
