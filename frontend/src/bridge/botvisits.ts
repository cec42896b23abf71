// Crawler visits from imported access logs and AI-crawler access from
// robots.txt: the records and one client function per bound method.
import { call } from './index';

export interface BotLogImportResult {
  file_name: string;
  file_hash: string;
  hit_count: number;
  lines_read: number;
  skipped: number;
  format_hint: string;
  duplicate: boolean;
  message?: string;
}
export interface BotVisitAgentSummary {
  id: string;
  label: string;
  hit_count: number;
  url_count: number;
  error_4xx: number;
  error_5xx: number;
}
export interface BotVisitURLRow {
  url: string;
  path?: string;
  hit_count: number;
  bots?: string[];
  inlinks?: number;
  googlebot_hits?: number;
  ai_bot_hits?: number;
  status_sample?: number;
}
export interface BotVisitImportInfo {
  file_name?: string;
  hit_count: number;
  imported_at?: string;
  format_hint?: string;
}
export interface BotVisitReport {
  has_data: boolean;
  total_hits: number;
  unique_urls: number;
  agents: BotVisitAgentSummary[];
  top_paths: BotVisitURLRow[];
  google_only: BotVisitURLRow[];
  valuable_unvisited_ai: BotVisitURLRow[];
  last_import?: BotVisitImportInfo;
  message?: string;
}
export interface BotVisitDay {
  day: string;
  bot: string;
  hits: number;
}
export interface BotVisitPageRow {
  url: string;
  path: string;
  hits: number;
  last_seen?: string;
  status: number;
  bots: string[];
  in_crawl: boolean;
  page_id?: string;
}
export interface BotUnvisitedPage {
  url: string;
  title: string;
  inlinks: number;
  page_id: string;
}
export interface BotVisitDetails {
  bot: string;
  total_hits: number;
  unique_urls: number;
  first_seen?: string;
  last_seen?: string;
  days: BotVisitDay[];
  statuses: { status: number; hits: number }[];
  most_crawled: BotVisitPageRow[];
  least_crawled: BotVisitPageRow[];
  not_in_crawl_count: number;
  not_in_crawl: BotVisitPageRow[];
  crawled_pages: number;
  never_visited_count: number;
  never_visited: BotUnvisitedPage[];
}
export interface AIBotAgentSummary {
  id: string;
  label: string;
  user_agent: string;
  allowed_count: number;
  blocked_count: number;
}
export interface AIBotAccessURLRow {
  url: string;
  path?: string;
  googlebot_allowed: boolean;
  blocked_by: string[];
  matched_rules?: Record<string, string>;
}
export interface AIBotAccessReport {
  has_robots_txt: boolean;
  urls_sampled: number;
  urls_total: number;
  agents: AIBotAgentSummary[];
  ai_blocked_vs_google: AIBotAccessURLRow[];
  message?: string;
}
// The progress of a running import, sent every few mebibytes.
export interface BotLogImportProgress {
  property_id: number;
  file_name: string;
  total_bytes: number;
  bytes_read: number;
  lines_read: number;
  hits: number;
}
export const importProgressEvent = 'botlogs:import_progress';

const list = <T,>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);

export const ImportBotAccessLog = (propertyID: number) => call<BotLogImportResult>('ImportBotAccessLog', propertyID);
// Ends the imports in progress; each answers "Import cancelled." and stores nothing.
export const CancelBotAccessLogImport = () => call<null>('CancelBotAccessLogImport');
export const ClearBotAccessLogs = (propertyID: number) => call<void>('ClearBotAccessLogs', propertyID);
export const GetBotVisitReport = async (propertyID: number): Promise<BotVisitReport> => {
  const r = await call<BotVisitReport>('GetBotVisitReport', propertyID);
  return {
    ...r,
    agents: list(r.agents),
    top_paths: list(r.top_paths),
    google_only: list(r.google_only),
    valuable_unvisited_ai: list(r.valuable_unvisited_ai),
  };
};
export const GetBotVisitDetails = async (propertyID: number, bot: string): Promise<BotVisitDetails> => {
  const d = await call<BotVisitDetails>('GetBotVisitDetails', propertyID, bot);
  return {
    ...d,
    days: list(d.days),
    statuses: list(d.statuses),
    most_crawled: list(d.most_crawled),
    least_crawled: list(d.least_crawled),
    not_in_crawl: list(d.not_in_crawl),
    never_visited: list(d.never_visited),
  };
};
export const GetAIBotAccessReport = async (propertyID: number): Promise<AIBotAccessReport> => {
  const r = await call<AIBotAccessReport>('GetAIBotAccessReport', propertyID);
  return {
    ...r,
    agents: list(r.agents),
    ai_blocked_vs_google: list(r.ai_blocked_vs_google).map((row) => ({ ...row, blocked_by: list(row.blocked_by) })),
  };
};
