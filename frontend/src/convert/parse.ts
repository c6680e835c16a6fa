// Reading import text as JSON, else as YAML with duplicate keys refused and alias expansion
// bounded, so a crafted document fails with a message instead of freezing the page.

import { parseDocument } from 'yaml';
import { ConversionError, type Json } from './types';

export const UNREADABLE = 'JSON·YAML 또는 cURL 자료를 확인하세요.';

// Deeper flow nesting than any real description needs; the YAML parser would take seconds
// (or its stack) on a hostile 100,000-level document. Block nesting cannot get that deep
// within the size limit, since each level costs one more space of indentation per line.
const MAX_FLOW_DEPTH = 1000;

function flowTooDeep(text: string): boolean {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x5b || c === 0x7b) {
      if (++depth > MAX_FLOW_DEPTH) return true;
    } else if ((c === 0x5d || c === 0x7d) && depth > 0) depth--;
  }
  return false;
}

export function parseStructured(text: string): Json {
  try {
    return JSON.parse(text) as Json;
  } catch {
    // not JSON; YAML is a superset for most inputs that reach here
  }
  if (flowTooDeep(text)) throw new ConversionError(UNREADABLE);
  try {
    const doc = parseDocument(text, { uniqueKeys: true, prettyErrors: false });
    if (doc.errors.length > 0 || doc.warnings.length > 0) throw new ConversionError(UNREADABLE);
    return doc.toJS({ maxAliasCount: 20 }) as Json;
  } catch {
    // a malformed document, too many aliases or a document too deep for the parser's stack
    throw new ConversionError(UNREADABLE);
  }
}
