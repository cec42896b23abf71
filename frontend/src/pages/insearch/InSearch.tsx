// In Search: pages on other sites that mention this site's address, as the
// search engines list them. Opening the page shows the kept answer (up to a
// day old); Refresh asks every engine again.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ExternalLink, Loader2, RefreshCw, Search, TriangleAlert } from 'lucide-react';
import { openExternal } from '../../bridge';
import { GetInSearchResults, searchEngineLinks, type InSearchAnswer, type InSearchResult } from '../../bridge/insearch';
import { Badge, type Tone } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { errorMessage } from '../../components/errors';
import { help } from '../../components/help';
import { useProperty } from '../../layout/propertyContext';
import './insearch.css';

export const sourceLabels: Record<string, string> = {
  duckduckgo: 'DuckDuckGo',
  bing: 'Bing',
  searxng: 'SearXNG',
  brave: 'Brave',
  mojeek: 'Mojeek',
  google: 'Google',
};
const sourceTones: Record<string, Tone> = {
  duckduckgo: 'warn',
  bing: 'info',
  searxng: 'neutral',
  brave: 'bad',
  mojeek: 'good',
  google: 'info',
};
const sourceLabel = (s?: string) => (s ? sourceLabels[s] ?? s : 'Unknown');

// What a result is called: its title, else the address the engine shows,
// else the address itself.
export const resultTitle = (r: InSearchResult) => r.title || r.display_url || r.url;
export const resultAddress = (r: InSearchResult) => r.display_url || r.url;

export function siteOf(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, '');
  } catch {
    return '';
  }
}

// The figures of an answer. The list keeps every result an engine gave (an
// address found twice, a result without an address), so the pages and
// sites that mention the property are counted apart from it: each address
// once, and none for a result without one.
export function mentionCounts(results: InSearchResult[]) {
  const pages = new Set<string>();
  const sites = new Set<string>();
  let unaddressed = 0;
  for (const r of results) {
    if (!r.url) {
      ++unaddressed;
      continue;
    }
    pages.add(r.url);
    const site = siteOf(r.url);
    if (site) sites.add(site);
  }
  return { results: results.length, pages: pages.size, sites: sites.size, repeated: results.length - unaddressed - pages.size, unaddressed };
}

function ResultCell({ r }: { r: InSearchResult }) {
  const title = resultTitle(r);
  return (
    <div className="insearch-result">
      {r.url ? (
        <a
          className="insearch-title"
          href={r.url}
          onClick={(e) => {
            e.preventDefault();
            openExternal(r.url).catch(() => {});
          }}
        >
          {title}
        </a>
      ) : (
        <span className="insearch-title">{title}</span>
      )}
      <div className="insearch-address">{resultAddress(r)}</div>
      {r.snippet && <p className="insearch-snippet">{r.snippet}</p>}
    </div>
  );
}

export function InSearchView({ propertyID }: { propertyID: number }) {
  const [answer, setAnswer] = useState<InSearchAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<'open' | 'refresh' | null>('open');
  const [source, setSource] = useState<string>('all');
  const current = useRef(0);

  const load = useCallback(
    async (force: boolean) => {
      const ticket = ++current.current;
      setBusy(force ? 'refresh' : 'open');
      setError(null);
      try {
        const a = await GetInSearchResults(propertyID, force);
        if (ticket === current.current) setAnswer(a);
      } catch (e) {
        console.error('mentions in search', e);
        if (ticket === current.current) setError(errorMessage(e, 'Could not search for mentions'));
      } finally {
        if (ticket === current.current) setBusy(null);
      }
    },
    [propertyID],
  );
  useEffect(() => {
    void load(false);
  }, [load]);

  const results = useMemo(() => answer?.results ?? [], [answer]);
  const counts = useMemo(() => {
    const m = new Map<string, number>();
    for (const r of results) m.set(r.source ?? '', (m.get(r.source ?? '') ?? 0) + 1);
    return [...m.entries()].sort((a, b) => b[1] - a[1]);
  }, [results]);
  const shown = useMemo(() => (source === 'all' ? results : results.filter((r) => (r.source ?? '') === source)), [results, source]);
  const figures = useMemo(() => mentionCounts(results), [results]);

  const columns = useMemo<Column<InSearchResult>[]>(
    () => [
      { key: 'title', header: 'Mention', value: (r) => `${resultTitle(r)} ${resultAddress(r)} ${r.snippet ?? ''}`,
        render: (r) => <ResultCell r={r} /> },
      { key: 'source', header: 'Source', width: '120px', value: (r) => sourceLabel(r.source),
        render: (r) => <Badge tone={sourceTones[r.source ?? ''] ?? 'neutral'}>{sourceLabel(r.source)}</Badge> },
      { key: 'site', header: 'Site', width: '200px', value: (r) => siteOf(r.url),
        render: (r) => <span className="insearch-site">{siteOf(r.url) || <span className="dim">none</span>}</span> },
    ],
    [],
  );

  const refresh = (
    <button type="button" className="btn btn-small" onClick={() => void load(true)} disabled={busy !== null}>
      <RefreshCw size={14} className={busy === 'refresh' ? 'spin' : ''} aria-hidden /> Refresh
    </button>
  );

  const working = busy !== null && (
    <div className="insearch-working" role="status">
      <Loader2 size={16} className="spin" aria-hidden />
      <div>
        <strong>{busy === 'refresh' ? 'Asking every search engine again…' : 'Looking for mentions…'}</strong>
        <div className="muted">
          DuckDuckGo, Bing, SearXNG (when switched on), Brave and Mojeek are asked one after another, then Google, Bing,
          DuckDuckGo and SearXNG result pages are loaded in a headless browser. A full search can take a minute or two;
          its answer is kept for 24 hours.
        </div>
      </div>
    </div>
  );

  if (!answer) {
    return (
      <div className="stack">
        {working}
        {error && (
          <>
            <ErrorText lead="Could not search for mentions: ">{error}</ErrorText>
            <div>{refresh}</div>
          </>
        )}
      </div>
    );
  }

  return (
    <div className="stack">
      {working}
      {error && <ErrorText lead="Could not search for mentions: ">{error}</ErrorText>}

      <Card title="Search query" actions={refresh}>
        <div className="insearch-query">
          <code data-testid="insearch-query">{answer.query}</code>
          <div className="insearch-engines">
            <span className="muted">Open in browser:</span>
            {searchEngineLinks(answer.query).map((l) => (
              <button
                key={l.engine}
                type="button"
                className="btn btn-small"
                title={l.url}
                onClick={() => openExternal(l.url).catch(() => {})}
              >
                <ExternalLink size={12} aria-hidden /> {l.engine}
              </button>
            ))}
          </div>
        </div>
      </Card>

      {answer.search_failed && (
        <div className="insearch-failed" role="alert">
          <TriangleAlert size={16} aria-hidden />
          <div>
            <strong>The search failed: no search engine answered.</strong>
            <div>Check the network connection, then press Refresh. Nothing was kept, so the next visit asks again.</div>
          </div>
        </div>
      )}

      {!answer.search_failed && results.length === 0 && (
        <EmptyState icon={Search} title="No mentions found" dashed>
          No search engine listed a page on another site for this query. New mentions show up once the engines have
          indexed them; press Refresh to ask again.
        </EmptyState>
      )}

      {results.length > 0 && (
        <>
          <StatGrid>
            <StatCard
              label="Mentioning pages"
              value={figures.pages}
              hint={[
                `${figures.results.toLocaleString()} ${figures.results === 1 ? 'result' : 'results'} listed`,
                figures.repeated > 0 ? `${figures.repeated.toLocaleString()} repeating an address` : '',
                figures.unaddressed > 0 ? `${figures.unaddressed.toLocaleString()} without an address` : '',
              ].filter(Boolean).join(' · ')}
            />
            <StatCard label="Sites" value={figures.sites} hint="distinct host names" />
            <StatCard
              label="Engines with results"
              value={counts.length}
              hint={counts.map(([s, n]) => `${sourceLabel(s)} ${n}`).join(' · ')}
            />
          </StatGrid>
          <Card title="Mentions">
            <div className="insearch-sources" role="group" aria-label="Filter by source">
              <button type="button" className="btn btn-small" aria-pressed={source === 'all'} onClick={() => setSource('all')}>
                All <span className="insearch-count">{results.length}</span>
              </button>
              {counts.map(([s, n]) => (
                <button
                  key={s}
                  type="button"
                  className="btn btn-small"
                  aria-pressed={source === s}
                  onClick={() => setSource(s)}
                >
                  {sourceLabel(s)} <span className="insearch-count">{n}</span>
                </button>
              ))}
            </div>
            <DataTable
              rows={shown}
              columns={columns}
              rowKey={(r, i) => `${i}:${r.url}`}
              filterPlaceholder="Filter mentions…"
            />
          </Card>
        </>
      )}
    </div>
  );
}

export default function InSearch() {
  const property = useProperty();
  return (
    <div className="page">
      <PageHeader
        icon={Search}
        title="In Search"
        description="Pages on other sites that mention this site's address, as search engines list them."
        help={help['in-search']}
      />
      {property && <InSearchView propertyID={property.id} />}
    </div>
  );
}
