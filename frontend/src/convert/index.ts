// The import and export conversions that run in the page: text from other tools into a
// workspace document with its report and separated secrets, and the open workspace into a
// Postman collection. Their converters are not part of this build yet; until they are, both
// entries refuse with a message that says so, which the dialogs show as the notice.

import type { Workspace } from '../core/types';

export interface ConversionIssue {
  path: string;
  reason: string;
}

export interface ConversionReport {
  format: string;
  sourceName: string;
  converted: number;
  issues: ConversionIssue[];
}

export interface PrivateSecret {
  key: string;
  value: string;
  scope?: string;
}

export interface ConversionResult {
  workspace: Workspace;
  report: ConversionReport;
  secrets: PrivateSecret[];
  source: { format: string; name: string; text: string };
}

export interface PostmanExport {
  collection: unknown;
  environments: unknown[];
  report: ConversionReport;
}

export const IMPORT_UNAVAILABLE = '가져오기 변환은 아직 이 버전에 포함되지 않았어요. 변환 미리보기를 만들 수 없습니다.';
export const EXPORT_UNAVAILABLE = 'Postman 내보내기 변환은 아직 이 버전에 포함되지 않았어요.';

export function convertImport(_text: string, _name: string, _hint?: 'curl'): ConversionResult {
  throw new Error(IMPORT_UNAVAILABLE);
}

export function exportPostman(_workspace: Workspace): PostmanExport {
  throw new Error(EXPORT_UNAVAILABLE);
}
