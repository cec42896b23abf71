// Typed reads of a page record's optional fields.
import type { Result, VerificationIssue } from '../../bridge/types';

export const numberOf = (r: Result, key: string): number => {
  const v = r[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
};
export const textOf = (r: Result, key: string): string => {
  const v = r[key];
  return typeof v === 'string' ? v : '';
};
export const recordOf = (r: Result, key: string): Record<string, string> => {
  const v = r[key];
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return {};
  const out: Record<string, string> = {};
  for (const [k, x] of Object.entries(v as Record<string, unknown>)) out[k] = typeof x === 'string' ? x : JSON.stringify(x);
  return out;
};
export const issuesOf = (r: Result, category: string): VerificationIssue[] =>
  r.seo_verification_errors.filter((i) => i.category === category);
