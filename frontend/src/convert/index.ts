// The import and export conversions that run in the page: text from other tools into a
// workspace document with its report and separated secrets, and the open workspace into a
// Postman collection. Nothing here talks to the core; the dialogs hand the result over.

import type { Workspace } from '../core/types';
import { Conversion, exceedsUtf8, isObject } from './context';
import { convertCorvane } from './corvane';
import { convertCurl } from './curl';
import { convertOpenApi } from './openapi';
import { parseStructured } from './parse';
import { convertPostman, convertPostmanEnvironment } from './postman';
import { precheckWorkspace } from './precheck';
import { separateSecrets } from './secrets';
import { ConversionError, type ConversionResult, type JsonObject } from './types';

export * from './types';
export { exportPostman } from './postman-export';

const MAX_SOURCE_BYTES = 33_554_432;

type Format = 'openapi' | 'corvane' | 'postman' | 'postman-environment';

export function detectFormat(doc: JsonObject): Format {
  if ((typeof doc.openapi === 'string' && /^3\.[01]\./.test(doc.openapi)) || doc.swagger === '2.0') return 'openapi';
  if (doc.schema === 1 && Array.isArray(doc.requests)) return 'corvane';
  if (isObject(isObject(doc.collection) ? doc.collection.info : undefined) || (isObject(doc.info) && Array.isArray(doc.item)))
    return 'postman';
  if (Array.isArray(doc.values) && (doc._postman_variable_scope === 'environment' || typeof doc.name === 'string'))
    return 'postman-environment';
  throw new ConversionError('지원하는 Corvane 또는 Postman 컬렉션/환경 형식이 아닙니다.');
}

export function convertImport(source: unknown, displayName: string, hint?: 'curl'): ConversionResult {
  if (typeof source !== 'string' || exceedsUtf8(source, MAX_SOURCE_BYTES)) {
    throw new ConversionError('가져올 자료는 최대 32MB의 텍스트여야 합니다.');
  }
  const text = source.replace(/^\uFEFF/, '').trim();
  if (!text) throw new ConversionError('가져올 자료가 비어 있습니다.');
  const sourceName = (displayName.trim() || 'Imported collection').slice(0, 200);
  const conv = new Conversion(sourceName);
  let format: Format | 'curl';
  let workspace: Workspace;
  if (hint === 'curl' || /^curl(?:\.exe)?\s/i.test(text)) {
    format = 'curl';
    workspace = convertCurl(conv, text, displayName);
  } else {
    const doc = parseStructured(text);
    if (!isObject(doc)) throw new ConversionError('컬렉션 형식을 확인하세요.');
    format = detectFormat(doc);
    if (format === 'openapi') workspace = convertOpenApi(conv, doc, displayName);
    else if (format === 'corvane') workspace = convertCorvane(conv, doc);
    else if (format === 'postman') workspace = convertPostman(conv, doc, displayName);
    else workspace = convertPostmanEnvironment(conv, doc, displayName);
  }
  separateSecrets(conv, workspace);
  precheckWorkspace(workspace);
  return {
    workspace,
    report: { format, sourceName, converted: workspace.requests.length, issues: conv.issues },
    secrets: conv.secrets,
    source: { format, name: sourceName, text: source },
  };
}
