// Lint rules for the page and its tooling: the recommended JavaScript and TypeScript sets, with
// the globals of the place each file runs in (the browser for the page, Node.js for the rest).
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  { ignores: ['dist/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    // A leading underscore marks a parameter that a signature needs and the body does not,
    // as the type checker's own unused-parameter check allows.
    rules: { '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }] },
  },
  { files: ['src/**'], languageOptions: { globals: globals.browser } },
  {
    files: ['e2e/**', '*.config.{js,ts}'],
    // The end-to-end test hands small functions to the browser, and those read its document.
    languageOptions: { globals: { ...globals.node, document: 'readonly' } },
  },
);
