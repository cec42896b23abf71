// Webpages: every stored page of the property, a page of 50 at a time, with
// status, words, inlinks, findings, response time and traffic; full-text
// search; pages of a running crawl appear as they are stored.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { FileText, Search, X } from 'lucide-react';
import {
  GetInlinkCountsForProperty,
  ListStoredResultsWithAnalyticsForPropertySorted,
  SearchScrapeResultsForProperty,
} from '../../bridge/api';
import { on, resyncEvent } from '../../bridge';
import { decodeResult } from '../../bridge/decode';
import type { PaginatedResults, Result } from '../../bridge/types';
import { Badge, statusTone } from '../../components/Badge';
import { StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column, type SortState } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { FindingCounts } from '../../components/FindingCounts';
import { PageHeader } from '../../components/PageHeader';
import { ExportButton } from '../../components/ExportButton';
import { ExportWebpagesJSONL } from '../../bridge/exports';
import { Pager } from '../../components/Pager';
import { Skeleton } from '../../components/Skeleton';
import { countBySeverity } from '../../components/findings';
import { help } from '../../components/help';
import { pageViewerPath } from '../../components/pageLinks';
import { usePaged } from '../../components/usePaged';
import { isForProperty } from '../../layout/crawlBar';
import { useProperty } from '../../layout/propertyContext';
import { hasAnalytics, hasSearchConsole } from '../registry';
import { inlinksOf, nextHeaderSort, num, sortChoices, sourceSortFields, withLiveResult } from './webpages';
import { formatResponse } from '../monitoring/format';
import './webpages.css';

const limit = 50;

export default function Webpages() {
  const property = useProperty();
  const id = property?.id ?? 0;
  const navigate = useNavigate();
  const [sort, setSort] = useState(sortChoices[0].value);
  const [input, setInput] = useState('');
  const [query, setQuery] = useState('');
  const [inlinks, setInlinks] = useState<Record<string, number> | null>(null);
  // A crawl started while the page is open: its first page of rows and how
  // many pages it has sent; null: the stored list.
  const [live, setLiveRows] = useState<{ rows: Result[]; total: number } | null>(null);
  const liveOn = useRef(false);
  // The crawl's last record, which tells its page's second record from a new page.
  const lastResult = useRef<Result | null>(null);
  const setLive = useCallback((rows: Result[] | null) => {
    liveOn.current = rows !== null;
    lastResult.current = null;
    setLiveRows(rows === null ? null : { rows, total: rows.length });
  }, []);

  // A column header's order, over the whole property; null: the chosen one.
  const [headerSort, setHeaderSort] = useState<SortState>(null);
  const choice = sortChoices.find((c) => c.value === sort) ?? sortChoices[0];
  const field = headerSort ? sourceSortFields[headerSort.key] : choice.field;
  const direction = headerSort ? headerSort.dir : choice.direction;
  const load = useCallback(
    (page: number): Promise<PaginatedResults> =>
      query
        ? SearchScrapeResultsForProperty(id, query, page, limit)
        : ListStoredResultsWithAnalyticsForPropertySorted(id, page, limit, field, direction),
    [id, query, field, direction],
  );
  const list = usePaged(load, `${id}|${query}|${field}|${direction}`, 'Failed to load pages');
  const { setData } = list;
  const showStored = () => {
    setLive(null);
    list.reload();
  };

  const loadInlinks = useCallback(() => {
    if (!id) return;
    GetInlinkCountsForProperty(id)
      .then(setInlinks)
      .catch((e) => {
        console.error('inlink counts', e);
        setInlinks(null);
      });
  }, [id]);
  useEffect(loadInlinks, [loadInlinks]);

  // A new crawl empties the list and starts again at page 1; its pages are
  // appended as they are stored.
  useEffect(() => {
    const offs = [
      on('crawl:start', (ev) => {
        if (!isForProperty(ev.data, id)) return;
        setLive([]);
        list.setPage(1);
      }),
      on('crawl:result', (ev) => {
        // Another property's crawl: its pages are not this list's.
        if (!isForProperty(ev.data, id)) return;
        const page = decodeResult(ev.data);
        if (!page.URL) return;
        const previous = lastResult.current;
        lastResult.current = page;
        if (liveOn.current) {
          setLiveRows((l) => {
            if (l === null) return l;
            const next = withLiveResult(l.rows, page, limit, previous);
            return { rows: next.rows, total: l.total + (next.added ? 1 : 0) };
          });
          return;
        }
        // A crawl that started before this page opened: its pages join the
        // list on screen.
        setData((d) => {
          if (!d) return d;
          const next = withLiveResult(d.results, page, limit, previous);
          return { ...d, results: next.rows, total: d.total + (next.added ? 1 : 0) };
        });
      }),
      on('crawl:complete', (ev) => isForProperty(ev.data, id) && loadInlinks()),
      on('crawl:stopped', (ev) => isForProperty(ev.data, id) && loadInlinks()),
      // The bridge's stream came back or skipped records: the rows on screen
      // may miss pages, so the stored list is read again; a running crawl's
      // later pages join it.
      on(resyncEvent, () => {
        setLive(null);
        list.reload();
        loadInlinks();
      }),
    ];
    return () => offs.forEach((off) => off());
  }, [id, setData, setLive, loadInlinks, list.setPage, list.reload]);

  const data = live ? { results: live.rows, total: live.total, page: 1, limit } : list.data;
  const rows = data?.results ?? [];
  const gsc = property ? hasSearchConsole(property) : false;
  const ga = property ? hasAnalytics(property) : false;
  const columns = useMemo(() => webpageColumns(inlinks, gsc, ga), [inlinks, gsc, ga]);
  // Kept from render to render, so the table redraws only when its rows or
  // columns change and not on every record of a running crawl.
  const openPage = useCallback((r: Result) => r.ID && navigate(pageViewerPath(id, r.ID)), [navigate, id]);
  const isLive = live !== null;
  const sourceSort = useMemo(
    () =>
      isLive
        ? undefined
        : {
            keys: query ? [] : Object.keys(sourceSortFields),
            sort: headerSort,
            onSort: (key: string) => {
              setLive(null);
              setHeaderSort((s) => nextHeaderSort(s, key));
            },
          },
    [isLive, query, headerSort, setLive],
  );
  const empty = useMemo(
    () => (
      <EmptyState icon={FileText} title={query ? 'No page matches' : 'No pages yet'}>
        {query ? 'No stored page contains every word of the search.' : 'Start a crawl from the sidebar to fill this list.'}
      </EmptyState>
    ),
    [query],
  );
  const pageStats = useMemo(() => {
    let withErrors = 0;
    let notOK = 0;
    for (const r of rows) {
      if (countBySeverity(r.seo_verification_errors).error > 0) withErrors++;
      const s = num(r.status_code);
      if (s !== 200 && s !== 0) notOK++;
    }
    return { withErrors, notOK };
  }, [rows]);

  return (
    <div className="page webpages">
      <PageHeader
        icon={FileText}
        title="Webpages"
        description="Every crawled page with its status, content, links, findings and traffic."
        help={help.results}
        actions={<ExportButton label="Export JSONL" disabled={!property?.id} run={() => ExportWebpagesJSONL(property?.id ?? 0)} />}
      />
      <StatGrid>
        <StatCard label={live ? 'Crawled now' : query ? 'Matching pages' : 'Stored pages'} value={(data?.total ?? 0).toLocaleString()} />
        <StatCard label="Shown" value={rows.length} hint={live ? 'this crawl' : `page ${list.page}`} />
        <StatCard label="With errors" value={pageStats.withErrors} hint="on this page" tone={pageStats.withErrors ? 'bad' : 'good'} />
        <StatCard label="Not 200" value={pageStats.notOK} hint="on this page" tone={pageStats.notOK ? 'warn' : 'good'} />
      </StatGrid>
      <form
        className="webpages-controls"
        onSubmit={(e) => {
          e.preventDefault();
          setLive(null);
          setQuery(input.trim());
        }}
      >
        <label className="filter-box webpages-search">
          <Search size={14} aria-hidden />
          <input
            value={input}
            onChange={(e) => setInput(e.target.value)}
            placeholder="Search page text, titles and descriptions…"
            aria-label="Search pages"
          />
          {input && (
            <button type="button" className="icon-button" aria-label="Clear search" onClick={() => { setInput(''); setQuery(''); setLive(null); }}>
              <X size={14} />
            </button>
          )}
        </label>
        <button type="submit" className="btn">Search</button>
        <label className="webpages-sort">
          <span className="muted small">Order</span>
          <select value={sort} onChange={(e) => { setLive(null); setHeaderSort(null); setSort(e.target.value); }} aria-label="Order pages by" disabled={query !== ''}>
            {sortChoices
              .filter((c) => (c.field.startsWith('gsc') ? gsc : c.field.startsWith('ga') ? ga : true))
              .map((c) => (
                <option key={c.value} value={c.value}>{c.label}</option>
              ))}
          </select>
        </label>
      </form>
      {query && !live && <p className="muted small">Best matches for “{query}” first.</p>}
      {live && (
        <p className="webpages-live small">
          Showing the pages of the running crawl as they are stored.{' '}
          <button type="button" className="link-button" onClick={showStored}>Show all stored pages</button>
        </p>
      )}
      {list.error && <ErrorText lead="Failed to load pages: ">{list.error}</ErrorText>}
      {list.loading && !data && !live ? (
        <Skeleton lines={8} />
      ) : (
        <>
          <DataTable
            rows={rows}
            columns={columns}
            // The rows are one page of the property (or of a search, which
            // keeps its best matches first): a header sort orders the whole
            // property through the listing, and only by what it can sort.
            // A running crawl's rows are all on screen and sort in place.
            sourceSort={sourceSort}
            rowKey={rowKey}
            filterPlaceholder="Filter this page…"
            onRowClick={openPage}
            empty={empty}
          />
          {!live && <Pager page={list.page} limit={limit} total={data?.total ?? 0} shown={rows.length} onPage={list.setPage} />}
        </>
      )}
    </div>
  );
}

const rowKey = (r: Result, i: number) => r.ID || `${r.URL}#${i}`;

function webpageColumns(inlinks: Record<string, number> | null, gsc: boolean, ga: boolean): Column<Result>[] {
  const cols: Column<Result>[] = [
    {
      key: 'URL',
      header: 'Page',
      value: (r) => `${r.Title} ${r.URL}`,
      render: (r) => (
        <div className="page-cell">
          <span className="page-cell-title">{r.Title || <span className="muted">(no title)</span>}</span>
          <span className="page-cell-url">{r.URL}</span>
        </div>
      ),
    },
    {
      key: 'status_code',
      header: 'Status',
      value: (r) => num(r.status_code) || null,
      render: (r) => (num(r.status_code) ? <Badge tone={statusTone(num(r.status_code))}>{num(r.status_code)}</Badge> : <span className="muted">—</span>),
    },
    { key: 'word_count', header: 'Words', align: 'right', value: (r) => num(r.word_count), render: (r) => num(r.word_count).toLocaleString() },
    {
      key: 'inlinks',
      header: 'Inlinks',
      align: 'right',
      value: (r) => inlinksOf(inlinks, r.URL),
      render: (r) => {
        const n = inlinksOf(inlinks, r.URL);
        return n === null ? <span className="muted">…</span> : n.toLocaleString();
      },
    },
    {
      key: 'findings',
      header: 'Findings',
      value: (r) => {
        const c = countBySeverity(r.seo_verification_errors);
        return c.error * 1e6 + c.warning * 1e3 + c.info;
      },
      render: (r) => <FindingCounts issues={r.seo_verification_errors} />,
    },
    {
      key: 'response_time_ms',
      header: 'Response',
      align: 'right',
      value: (r) => (num(r.status_code) || num(r.response_time_ms) ? num(r.response_time_ms) : null),
      render: (r) => formatResponse(num(r.response_time_ms), num(r.status_code) > 0),
    },
  ];
  if (gsc) {
    cols.push({ key: 'gsc_clicks', header: 'Clicks', align: 'right', value: (r) => num(r.gsc_clicks), render: (r) => num(r.gsc_clicks).toLocaleString() });
    cols.push({ key: 'gsc_impressions', header: 'Impressions', align: 'right', value: (r) => num(r.gsc_impressions), render: (r) => num(r.gsc_impressions).toLocaleString() });
  }
  if (ga) cols.push({ key: 'ga_page_views', header: 'Views', align: 'right', value: (r) => num(r.ga_page_views), render: (r) => num(r.ga_page_views).toLocaleString() });
  return cols;
}
