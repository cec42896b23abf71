// Records and client functions of the query fan-outs and of the page
// viewer's on-page assistant. Lists the back end leaves out (or sends as
// null) arrive here as empty lists.
import { call } from './index';
import { withLists } from './decode';

export interface FanOutSeedsResult {
  seeds: string[];
  cached?: boolean;
  message?: string;
}

export type FanOutBand = 'covered' | 'weak' | 'missing';

export interface FanOutQueryCoverage {
  query: string;
  intent?: string;
  target_url?: string;
  target_page_id?: string;
  in_title: boolean;
  in_meta: boolean;
  in_body: boolean;
  lexical_score: number;
  embedding_score?: number;
  coverage_score: number;
  match_notes?: string;
  retargeted?: boolean;
  best_page_url?: string;
  best_page_id?: string;
  covered: boolean;
  band?: FanOutBand | string;
}

export interface FanOutPageFix {
  url: string;
  page_id?: string;
  gap_count: number;
  queries: string[];
}

export interface FanOutReport {
  seed_question?: string;
  queries: FanOutQueryCoverage[];
  covered_count: number;
  weak_count: number;
  gap_count: number;
  pages_to_fix: FanOutPageFix[];
  used_embeddings?: boolean;
  cached?: boolean;
  message?: string;
}

export interface InternalLinkSuggestion {
  anchor_text: string;
  target_url: string;
  reason?: string;
}

export interface OnPageRecommendations {
  page_url: string;
  primary_query: string;
  secondary_queries: string[];
  title_candidates: string[];
  description_candidates: string[];
  internal_links: InternalLinkSuggestion[];
}

const decodeSeeds = (v: unknown) => withLists<FanOutSeedsResult>(v, ['seeds']);

export function decodeFanOutReport(v: unknown): FanOutReport {
  const r = withLists<FanOutReport>(v, ['queries', 'pages_to_fix']);
  r.pages_to_fix = r.pages_to_fix.map((f) => withLists<FanOutPageFix>(f, ['queries']));
  return r;
}

export const decodeOnPageRecommendations = (v: unknown) =>
  withLists<OnPageRecommendations>(v, [
    'secondary_queries',
    'title_candidates',
    'description_candidates',
    'internal_links',
  ]);

// New seed questions from the model (stored when there are any).
export const SuggestFanOutSeeds = async (propertyID: number) => decodeSeeds(await call('SuggestFanOutSeeds', propertyID));
export const GetCachedFanOutSeeds = async (propertyID: number) =>
  decodeSeeds(await call('GetCachedFanOutSeeds', propertyID));
// The seed question's stored report unless force, else a new run.
export const RunFanOutAnalysis = async (propertyID: number, seedQuestion: string, force: boolean) =>
  decodeFanOutReport(await call('RunFanOutAnalysis', propertyID, seedQuestion, force));
export const GetLastFanOutReport = async (propertyID: number) =>
  decodeFanOutReport(await call('GetLastFanOutReport', propertyID));
// The page's stored recommendations, else new ones from the model.
export const GetOnPageRecommendations = async (pageID: string) =>
  decodeOnPageRecommendations(await call('GetOnPageRecommendations', pageID));
