// Reading import text as JSON, else as YAML with duplicate keys refused and alias expansion
// bounded, so a crafted document fails with a message instead of freezing the page.

import { parseDocument } from 'yaml';
import { ConversionError, type Json } from './types';

export const UNREADABLE = 'JSON·YAML 또는 cURL 자료를 확인하세요.';

export function parseStructured(text: string): Json {
  try {
    return JSON.parse(text) as Json;
  } catch {
    // not JSON; YAML is a superset for most inputs that reach here
  }
  try {
    const doc = parseDocument(text, { uniqueKeys: true, prettyErrors: false });
    if (doc.errors.length > 0 || doc.warnings.length > 0) throw new ConversionError(UNREADABLE);
    return doc.toJS({ maxAliasCount: 20 }) as Json;
  } catch {
    // a malformed document, too many aliases or a document too deep for the parser's stack
    throw new ConversionError(UNREADABLE);
  }
}
