// How fresh a property's data is, for the report pages: the newest crawl, the
// newest Search Console and Analytics figures, the analytics window and the
// newest crawl snapshot.
import { call } from './index';

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {});
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export interface PropertyReportContext {
  property_id: number;
  page_count: number;
  last_crawl_at: string;
  last_gsc_sync_at: string;
  last_ga_sync_at: string;
  analytics_start_date: string;
  analytics_end_date: string;
  gsc_connected: boolean;
  ga_connected: boolean;
  latest_snapshot_at: string;
  latest_snapshot_label: string;
  stale_analytics: boolean;
  stale_crawl: boolean;
}

export function decodePropertyReportContext(v: unknown): PropertyReportContext {
  const o = obj(v);
  return {
    property_id: num(o.property_id),
    page_count: num(o.page_count),
    last_crawl_at: str(o.last_crawl_at),
    last_gsc_sync_at: str(o.last_gsc_sync_at),
    last_ga_sync_at: str(o.last_ga_sync_at),
    analytics_start_date: str(o.analytics_start_date),
    analytics_end_date: str(o.analytics_end_date),
    gsc_connected: o.gsc_connected === true,
    ga_connected: o.ga_connected === true,
    latest_snapshot_at: str(o.latest_snapshot_at),
    latest_snapshot_label: str(o.latest_snapshot_label),
    stale_analytics: o.stale_analytics === true,
    stale_crawl: o.stale_crawl === true,
  };
}

export const GetPropertyReportContext = async (propertyID: number): Promise<PropertyReportContext> =>
  decodePropertyReportContext(await call('GetPropertyReportContext', propertyID));
