import { describe, expect, it } from 'vitest';
import { showBody, sizeLabel } from './body-format';

describe('how a response body is shown', () => {
  it.each([
    ['compact JSON is pretty-printed', '{"a":[1,2]}', 'application/json', '{\n  "a": [\n    1,\n    2\n  ]\n}', 'json', true],
    ['JSON under a text type is still JSON', '[1]', 'text/plain', '[\n  1\n]', 'json', true],
    ['already pretty JSON offers no raw view', '{\n  "a": 1\n}', 'application/json', '{\n  "a": 1\n}', 'json', false],
    ['broken JSON stays as it came', '{"a":', 'application/json', '{"a":', 'text', false],
    ['HTML as markup', '<p>hi</p>', 'text/html; charset=utf-8', '<p>hi</p>', 'markup', false],
    ['a vendor XML type as markup', '<a/>', 'application/atom+xml', '<a/>', 'markup', false],
    ['markup without a content type', '  <a/>', '', '  <a/>', 'markup', false],
    ['plain text', 'hello', 'text/plain', 'hello', 'text', false],
  ])('%s', (_, body, contentType, pretty, language, reformatted) => {
    expect(showBody(body, contentType)).toEqual({ pretty, language, reformatted });
  });

  it('labels the size in KB with one decimal and gives the exact bytes in the tooltip', () => {
    expect(sizeLabel(10_057_812)).toEqual({ text: '9822.1 KB', title: '10,057,812 bytes' });
    expect(sizeLabel(0)).toEqual({ text: '0.0 KB', title: '0 bytes' });
  });
});
