// The sitemaps page: the sitemaps found from robots.txt, the well-known
// addresses and indexes, each with its entries, and how they compare with
// the crawl (addresses in both, only in a sitemap, only crawled).
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import { ExternalLink, Map as MapIcon, RefreshCw, Search, Waypoints, X } from 'lucide-react';
import {
  CrawlSitemapOnlyURLs,
  GetCrawlOnlyURLsForProperty,
  GetPropertySitemaps,
  GetSitemapCoverageForProperty,
  GetSitemapURLs,
  RefreshPropertySitemaps,
} from '../../bridge/api';
import { openExternal } from '../../bridge';
import type { Property, SitemapCoverage, SitemapSummary, SitemapURLEntry } from '../../bridge/types';
import { EmptyState } from '../../components/EmptyState';
import { ExportButton } from '../../components/ExportButton';
import { ExportGeneratedSitemap, PreviewGeneratedSitemapCount } from '../../bridge/exports';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { help } from '../../components/help';
import { IssueButton, useIssueFiling } from '../../components/issues/IssueDialog';
import { crawlOnlyDraft } from '../../components/issues/issueText';
import { portalContainer } from '../../components/portal';
import { useProperty } from '../../layout/propertyContext';
import { edgeTone, fetchedAt, filterByAddress, footLine, statusLine, summaryChips } from './sitemapView';
import './sitemaps.css';

const crawlOnlyLimit = 500;

export default function Sitemaps() {
  const property = useProperty();
  const id = property?.id ?? 0;
  const [sitemaps, setSitemaps] = useState<SitemapSummary[] | null>(null);
  const [coverage, setCoverage] = useState<SitemapCoverage | null>(null);
  // How many addresses the generated sitemap holds; null until known.
  const [generated, setGenerated] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [starting, setStarting] = useState(false);
  const [shown, setShown] = useState<SitemapSummary | null>(null);
  const [crawlOnlyOpen, setCrawlOnlyOpen] = useState(false);
  const loadedFor = useRef<number | null>(null);

  // The list, then the coverage; true when the list came back with sitemaps.
  const load = useCallback(async (): Promise<boolean> => {
    let found = false;
    try {
      const list = await GetPropertySitemaps(id);
      setSitemaps(list);
      found = list.length > 0;
    } catch (e) {
      console.error('sitemaps', e);
      setError(errorMessage(e, 'Failed to load sitemaps'));
      // Keep what is shown; with nothing shown yet, show the empty list under the failure.
      setSitemaps((prev) => prev ?? []);
    }
    const [cov, count] = await Promise.allSettled([GetSitemapCoverageForProperty(id), PreviewGeneratedSitemapCount(id)]);
    if (cov.status === 'fulfilled') setCoverage(cov.value);
    else {
      console.error('sitemap coverage', cov.reason);
      setError(errorMessage(cov.reason, 'Failed to load coverage'));
    }
    setGenerated(count.status === 'fulfilled' ? count.value : null);
    return found;
  }, [id]);

  // Fetches the sitemaps again, then reads list and coverage whatever the
  // fetch's outcome.
  const refresh = useCallback(async () => {
    setRefreshing(true);
    setError(null);
    try {
      await RefreshPropertySitemaps(id);
    } catch (e) {
      console.error('refresh sitemaps', e);
      setError(errorMessage(e, 'Failed to refresh sitemaps'));
    }
    await load();
    setRefreshing(false);
  }, [id, load]);

  // Once per property shown: a property with nothing stored yet (or whose
  // list cannot be read) is refreshed right away.
  useEffect(() => {
    if (!id || loadedFor.current === id) return;
    loadedFor.current = id;
    setSitemaps(null);
    setCoverage(null);
    setGenerated(null);
    setError(null);
    void (async () => {
      if (!(await load())) await refresh();
    })();
  }, [id, load, refresh]);

  const crawlSitemapOnly = async () => {
    setStarting(true);
    setError(null);
    try {
      await CrawlSitemapOnlyURLs(id);
    } catch (e) {
      console.error('crawl sitemap-only URLs', e);
      setError(errorMessage(e, 'Failed to start the crawl'));
    } finally {
      setStarting(false);
    }
  };

  const chips = useMemo(() => summaryChips(sitemaps ?? [], coverage), [sitemaps, coverage]);

  return (
    <div className="page">
      <PageHeader
        icon={MapIcon}
        title="Sitemaps"
        description="Discovered sitemaps and coverage analysis for your property."
        help={help.sitemaps}
        actions={
          <>
            <ExportButton
              label={`Generate XML${generated !== null ? ` (${generated})` : ''}`}
              disabled={!id || !generated}
              run={() => ExportGeneratedSitemap(id)}
            />
            <button type="button" className="btn" onClick={() => void refresh()} disabled={refreshing || !id}>
              <RefreshCw size={14} className={refreshing ? 'spin' : ''} aria-hidden /> Refresh
            </button>
            <button
              type="button"
              className="btn btn-primary"
              onClick={() => void crawlSitemapOnly()}
              disabled={starting || !coverage || coverage.sitemap_only === 0}
            >
              <Waypoints size={14} aria-hidden /> Crawl sitemap-only URLs
            </button>
          </>
        }
      />
      {property?.url && <p className="muted sitemap-property">{property.url}</p>}
      {error && <ErrorText>{error}</ErrorText>}

      {!property ? null : sitemaps === null ? (
        <Skeleton lines={5} />
      ) : (
        <>
          <div className="sitemap-chips" aria-label="Summary">
            {chips.map((c) =>
              c.key === 'crawl-only' ? (
                <button
                  key={c.key}
                  type="button"
                  className="sitemap-chip sitemap-chip-button"
                  disabled={!c.opens}
                  onClick={() => setCrawlOnlyOpen(true)}
                >
                  {c.text}
                </button>
              ) : (
                <span key={c.key} className="sitemap-chip">
                  {c.text}
                </span>
              ),
            )}
          </div>

          {sitemaps.length === 0 ? (
            <EmptyState icon={MapIcon} title="No sitemaps discovered" dashed>
              Click Refresh to fetch sitemap information from robots.txt and default locations.
            </EmptyState>
          ) : (
            <ul className="sitemap-cards">
              {sitemaps.map((s) => (
                <li key={s.url}>
                  <SitemapCard sitemap={s} onOpen={() => setShown(s)} />
                </li>
              ))}
            </ul>
          )}
        </>
      )}

      {shown && <SitemapDialog propertyID={id} sitemap={shown} onClose={() => setShown(null)} />}
      {crawlOnlyOpen && property && <CrawlOnlyDialog property={property} onClose={() => setCrawlOnlyOpen(false)} />}
    </div>
  );
}

function SitemapCard({ sitemap: s, onOpen }: { sitemap: SitemapSummary; onOpen: () => void }) {
  const when = fetchedAt(s.last_fetched_at);
  return (
    <button type="button" className={`card sitemap-card edge-${edgeTone(s)}`} onClick={onOpen}>
      <span className="sitemap-card-url">{s.url}</span>
      <span className="sitemap-card-meta">
        <span className="sitemap-chip">{s.type || 'urlset'}</span>
        <span className="sitemap-chip">{s.source || 'robots'}</span>
        <span>{statusLine(s)}</span>
        <span>URLs: {s.url_count}</span>
        {when && <span>Fetched: {when}</span>}
      </span>
      {s.error && <span className="error-text">{s.error}</span>}
    </button>
  );
}

// A dialog over a list of addresses with a filter box and a foot line.
// actions get the rows shown and sit beside the foot line; inner is rendered
// inside the dialog (a dialog opened from it stacks on top).
function AddressListDialog<T>({ title, description, load, address, renderRow, empty, onClose, actions, inner }: {
  title: string;
  description: ReactNode;
  load: () => Promise<T[]>;
  address: (row: T) => string;
  renderRow: (row: T, n: number) => ReactNode;
  empty: string;
  onClose: () => void;
  actions?: (shown: T[]) => ReactNode;
  inner?: ReactNode;
}) {
  const [rows, setRows] = useState<T[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState('');

  useEffect(() => {
    let live = true;
    load().then(
      (r) => live && setRows(r),
      (e) => {
        console.error(title, e);
        if (live) setError(errorMessage(e, 'Failed to load URLs'));
      },
    );
    return () => {
      live = false;
    };
  }, [load, title]);

  const all = rows ?? [];
  const filtering = filter.trim() !== '';
  const shown = useMemo(() => filterByAddress(all, filter, address), [all, filter, address]);

  return (
    <Dialog.Root open onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal container={portalContainer()}>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog-content sitemap-dialog">
          <div className="sitemap-dialog-head">
            <Dialog.Title className="dialog-title">{title}</Dialog.Title>
            <Dialog.Close asChild>
              <button type="button" className="icon-button" aria-label="Close">
                <X size={16} />
              </button>
            </Dialog.Close>
          </div>
          <Dialog.Description asChild>
            <div className="dialog-text">{description}</div>
          </Dialog.Description>
          <label className="filter-box">
            <Search size={14} aria-hidden />
            <input value={filter} onChange={(e) => setFilter(e.target.value)} placeholder="Filter URLs…" aria-label="Filter URLs" />
          </label>
          {error && <ErrorText>{error}</ErrorText>}
          {rows === null && !error ? (
            <Skeleton lines={4} />
          ) : (
            <div className="sitemap-entries">
              {shown.length === 0 ? (
                <p className="muted sitemap-entries-empty">{all.length === 0 ? empty : 'No URLs match your filter.'}</p>
              ) : (
                <ol>{shown.map((r, i) => renderRow(r, i + 1))}</ol>
              )}
            </div>
          )}
          <div className="sitemap-foot-row">
            <p className="muted small sitemap-foot">{footLine(shown.length, all.length, filtering)}</p>
            {actions && shown.length > 0 && actions(shown)}
          </div>
          {inner}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function AddressLink({ url }: { url: string }) {
  return (
    <button type="button" className="link-button sitemap-entry-url" onClick={() => openExternal(url).catch(() => {})}>
      {url}
      <ExternalLink size={12} aria-hidden />
    </button>
  );
}

const entryAddress = (e: SitemapURLEntry) => e.url;
const plainAddress = (u: string) => u;

function SitemapDialog({ propertyID, sitemap, onClose }: { propertyID: number; sitemap: SitemapSummary; onClose: () => void }) {
  const load = useCallback(() => GetSitemapURLs(propertyID, sitemap.url), [propertyID, sitemap.url]);
  return (
    <AddressListDialog
      title={sitemap.url}
      description={
        <span className="sitemap-card-meta">
          <span>URLs: {sitemap.url_count}</span>
          <span className="sitemap-chip">{sitemap.type || 'urlset'}</span>
          <span className="sitemap-chip">{sitemap.source || 'robots'}</span>
        </span>
      }
      load={load}
      address={entryAddress}
      empty="No URLs found in this sitemap."
      onClose={onClose}
      renderRow={(e, n) => (
        <li key={`${n}|${e.url}`} className="sitemap-entry">
          <span className="sitemap-entry-n">{n}</span>
          <span className="sitemap-entry-body">
            <AddressLink url={e.url} />
            <span className="sitemap-entry-meta">
              {e.lastmod && <span>Modified: {e.lastmod}</span>}
              {e.priority > 0 && <span>Priority: {e.priority}</span>}
              {e.changefreq && <span>{e.changefreq}</span>}
            </span>
          </span>
        </li>
      )}
    />
  );
}

function CrawlOnlyDialog({ property, onClose }: { property: Property; onClose: () => void }) {
  const propertyID = property.id;
  const load = useCallback(() => GetCrawlOnlyURLsForProperty(propertyID, crawlOnlyLimit), [propertyID]);
  const filing = useIssueFiling(propertyID);
  return (
    <AddressListDialog
      title="Crawl-only URLs"
      description="Pages found during crawling that are not listed in any sitemap."
      load={load}
      address={plainAddress}
      empty="No URLs found."
      onClose={onClose}
      actions={(shown) => <IssueButton filing={filing} small draft={() => crawlOnlyDraft(property, shown)} />}
      inner={filing.dialog}
      renderRow={(u, n) => (
        <li key={`${n}|${u}`} className="sitemap-entry">
          <span className="sitemap-entry-n">{n}</span>
          <span className="sitemap-entry-body">
            <AddressLink url={u} />
          </span>
        </li>
      )}
    />
  );
}
