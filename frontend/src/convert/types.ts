// Shapes of a conversion's outcome: the workspace, its report, the private secrets moved out of
// the shared document, and the source kept privately by the core.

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

/** A refusal of the whole conversion; its message is shown to the user as it stands. */
export class ConversionError extends Error {}

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };
