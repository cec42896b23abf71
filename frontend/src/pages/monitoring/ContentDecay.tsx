// Content decay: pages whose Search Console clicks or impressions fell
// between the two 28-day windows before yesterday, most clicks lost first,
// each with its likely cause and a link to the page viewer.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { TrendingDown } from 'lucide-react';
import { GetContentDecayForProperty, type ContentDecayReport, type ContentDecayRow } from '../../bridge/google';
import type { Property } from '../../bridge/types';
import { Badge } from '../../components/Badge';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ReconnectNotice } from '../../components/ReconnectNotice';
import { useReport } from '../../components/useReport';
import { formatCount } from './format';
import './monitoring.css';

// The Monitoring view's minimum drop starts here; an empty field or 0 means it too.
export const DEFAULT_MIN_DROP = 20;
export const minDropOf = (field: string) => {
  const n = Number(field);
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_MIN_DROP;
};

const pct = (n: number) => `${n > 0 ? '+' : ''}${n.toFixed(1)}%`;

function PageCell({ row, propertyID }: { row: ContentDecayRow; propertyID: number }) {
  const label = row.title || row.url;
  return (
    <div className="decay-page">
      {row.result_id ? <Link to={`/property/${propertyID}/page/${row.result_id}`}>{label}</Link> : <span>{label}</span>}
      {row.title && <span className="muted small">{row.url}</span>}
    </div>
  );
}

function columnsFor(propertyID: number, compact: boolean): Column<ContentDecayRow>[] {
  const cols: Column<ContentDecayRow>[] = [
    { key: 'page', header: 'Page', value: (r) => `${r.title} ${r.url}`, render: (r) => <PageCell row={r} propertyID={propertyID} /> },
    { key: 'clicks_at_risk', header: 'Clicks lost', align: 'right', width: '100px', value: (r) => r.clicks_at_risk, render: (r) => formatCount(r.clicks_at_risk) },
    { key: 'clicks', header: 'Clicks (prior → now)', align: 'right', width: '150px', value: (r) => r.clicks_change_pct,
      render: (r) => <span>{formatCount(r.prior_clicks)} → {formatCount(r.current_clicks)} <Badge tone="bad">{pct(r.clicks_change_pct)}</Badge></span> },
  ];
  if (!compact)
    cols.push({ key: 'impressions', header: 'Impressions (prior → now)', align: 'right', width: '190px', value: (r) => r.impressions_change_pct,
      render: (r) => <span>{formatCount(r.prior_impressions)} → {formatCount(r.current_impressions)} <Badge tone="warn">{pct(r.impressions_change_pct)}</Badge></span> });
  cols.push({ key: 'likely_cause', header: 'Likely cause', value: (r) => r.likely_cause ?? '' });
  return cols;
}

// The decaying pages of a property. The dashboard shows the top five in a
// compact table; the Monitoring view the full list with its own threshold.
// reloadKey makes the list load again (the dashboard bumps it when a crawl ends).
export function ContentDecayList({ property, limit, minDrop, compact = false, reloadKey = 0 }: {
  property: Property;
  limit: number;
  minDrop: number;
  compact?: boolean;
  reloadKey?: number;
}) {
  const id = property.id;
  const fetch = useCallback(
    () => GetContentDecayForProperty(id, minDrop, limit),
    // reloadKey only asks for a fresh answer
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [id, minDrop, limit, reloadKey],
  );
  const { data, placeholder } = useReport<ContentDecayReport>(fetch, 'content decay', 'Failed to load content decay');
  const columns = useMemo(() => columnsFor(id, compact), [id, compact]);
  if (placeholder) return <>{placeholder}</>;
  if (!data) return null;
  if (data.needs_google_reconnect) return <ReconnectNotice />;
  return (
    <div className="stack">
      <p className="muted small">
        {data.prior_start} – {data.prior_end} compared with {data.current_start} – {data.current_end}
        {data.total > data.rows.length ? ` · ${data.rows.length} of ${formatCount(data.total)} pages shown` : ''}
      </p>
      {data.rows.length === 0 ? (
        <EmptyState icon={TrendingDown} title="No decaying pages" dashed>
          No page with at least 50 impressions lost {minDrop}% or more of its clicks or impressions.
        </EmptyState>
      ) : (
        <DataTable rows={data.rows} columns={columns} rowKey={(r) => r.url} filterPlaceholder="Filter pages…"
          initialSort={{ key: 'clicks_at_risk', dir: 'desc' }} />
      )}
    </div>
  );
}

// Shown instead of the list when the property has no Search Console site.
export function NoSearchConsole({ propertyID }: { propertyID: number }) {
  return (
    <EmptyState icon={TrendingDown} title="Search Console not connected" dashed>
      Content decay compares the pages' Search Console traffic over time. Pick a Search Console site in the{' '}
      <Link to={`/property/${propertyID}/settings`}>property settings</Link>.
    </EmptyState>
  );
}

export const hasSearchConsole = (p: Property) => p.gsc_site_url.Valid && p.gsc_site_url.String.trim() !== '';

// The Monitoring view's decay section: the minimum drop field, then the list.
export function ContentDecaySection({ property }: { property: Property }) {
  const [field, setField] = useState(String(DEFAULT_MIN_DROP));
  const [minDrop, setMinDrop] = useState(DEFAULT_MIN_DROP);
  useEffect(() => {
    const t = setTimeout(() => setMinDrop(minDropOf(field)), 400);
    return () => clearTimeout(t);
  }, [field]);
  if (!hasSearchConsole(property)) return <NoSearchConsole propertyID={property.id} />;
  return (
    <div className="stack">
      <label className="decay-threshold">
        Minimum drop{' '}
        <input type="number" min={1} max={100} step={1} value={field} onChange={(e) => setField(e.target.value)} aria-label="Minimum drop in percent" />{' '}
        %
      </label>
      <ContentDecayList property={property} limit={100} minDrop={minDrop} />
    </div>
  );
}
