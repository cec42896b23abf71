// The Entities page: every person, place, organisation and event the AI read
// on the crawled pages, by type and count with the pages that name them, and
// the topics whose pages bring search and Analytics traffic.
import { ExportButton } from '../../components/ExportButton';
import { ExportAnalyticsSectionCSV, SaveVerificationsCSV } from '../../bridge/exports';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { ChevronLeft, ChevronRight, Tags } from 'lucide-react';
import { GetPropertyEntities, GetTopicCoverageForProperty } from '../../bridge/api';
import type { PaginatedEntities, TopicCoverageRow } from '../../bridge/types';
import { Badge } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column, type SortState } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { EntityProgressLine, useEntityProgress } from '../../components/entityProgress';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { propertyFileName } from '../../components/exportFile';
import { help } from '../../components/help';
import { useReport } from '../../components/useReport';
import { useProperty } from '../../layout/propertyContext';
import { entitiesCSV, entitySortKeys, entitySortParam, entityTypes, nextEntitySort, typeLabel } from './entities';
import './entities.css';

const PAGE_SIZE = 50;
const EXPORT_LIMIT = 10000;
const typeTone = { people: 'info', places: 'good', organizations: 'warn', events: 'neutral' } as const;

// The first pages that name an entity; the rest are counted over all of its
// pages, not only over those the list carries.
function PageLinks({ refs, pageCount }: { refs: PaginatedEntities['entities'][number]['page_refs']; pageCount: number }) {
  const seen = new Set<string>();
  const unique = refs.filter((r) => !seen.has(r.id) && seen.add(r.id));
  const more = Math.max(pageCount, unique.length) - Math.min(3, unique.length);
  return (
    <ul className="entity-pages">
      {unique.slice(0, 3).map((r) => (
        <li key={r.id}>
          <Link to={`../page/${encodeURIComponent(r.id)}`} relative="path" title={r.url}>
            {r.title || r.url}
          </Link>
        </li>
      ))}
      {more > 0 && <li className="dim">and {more.toLocaleString()} more {more === 1 ? 'page' : 'pages'}</li>}
    </ul>
  );
}

// Counts per type at a glance: one small call per type.
function useTypeCounts(propertyID: number) {
  const fetch = useCallback(async () => {
    const all = await Promise.all(entityTypes.map((t) => GetPropertyEntities(propertyID, '', t.key, 1, 1)));
    return Object.fromEntries(entityTypes.map((t, i) => [t.key, all[i].total])) as Record<string, number>;
  }, [propertyID]);
  return useReport(fetch, 'entity counts', 'Could not count the entities');
}

function EntityList({ property }: { property: { id: number; name: string } }) {
  const propertyID = property.id;
  const [type, setType] = useState('');
  const [search, setSearch] = useState('');
  const [query, setQuery] = useState('');
  const [page, setPage] = useState(1);
  const [list, setList] = useState<PaginatedEntities | null>(null);
  const [error, setError] = useState<string | null>(null);
  // A header sort orders all the entities in the back end, not only the
  // page on screen.
  const [sort, setSort] = useState<SortState>(null);
  const sortParam = entitySortParam(sort);

  // The search box asks the back end once typing pauses.
  useEffect(() => {
    const t = setTimeout(() => {
      setQuery(search);
      setPage(1);
    }, 250);
    return () => clearTimeout(t);
  }, [search]);

  useEffect(() => {
    let live = true;
    GetPropertyEntities(propertyID, query, type, page, PAGE_SIZE, sortParam)
      .then((l) => live && (setList(l), setError(null)))
      .catch((e) => live && setError(errorMessage(e, 'Could not load the entities')));
    return () => {
      live = false;
    };
  }, [propertyID, query, type, page, sortParam]);

  // Saved through the window's save dialog like every other export, in the
  // order and with the filters on screen.
  const exportCSV = async () => {
    const all = await GetPropertyEntities(propertyID, query, type, 1, EXPORT_LIMIT, sortParam);
    return SaveVerificationsCSV(propertyFileName(property, 'entities', 'csv'), entitiesCSV(all.entities));
  };
  const sourceSort = useMemo(
    () => ({ keys: entitySortKeys, sort, onSort: (key: string) => (setSort((s) => nextEntitySort(s, key)), setPage(1)) }),
    [sort],
  );

  const pages = list ? Math.max(1, Math.ceil(list.total / PAGE_SIZE)) : 1;
  const columns: Column<PaginatedEntities['entities'][number]>[] = [
    { key: 'name', header: 'Entity', render: (e) => <strong>{e.name}</strong> },
    { key: 'type', header: 'Type', width: '130px', value: (e) => typeLabel(e.type),
      render: (e) => <Badge tone={typeTone[e.type as keyof typeof typeTone] ?? 'neutral'}>{typeLabel(e.type)}</Badge> },
    { key: 'count', header: 'Mentions', width: '100px', align: 'right' },
    { key: 'page_refs', header: 'Pages', width: '40%', value: (e) => e.page_refs.map((r) => r.url).join(' '),
      render: (e) => <PageLinks refs={e.page_refs} pageCount={e.page_count} /> },
  ];

  return (
    <Card
      title="Entities"
      actions={<ExportButton label="Export CSV" run={exportCSV} disabled={!list?.total} />}
    >
      <div className="entity-filters">
        <div className="segmented" role="group" aria-label="Entity type">
          {[{ key: '', label: 'All' }, ...entityTypes].map((t) => (
            <button key={t.key} type="button" className={type === t.key ? 'active' : ''} aria-pressed={type === t.key}
              onClick={() => (setType(t.key), setPage(1))}>
              {t.label}
            </button>
          ))}
        </div>
        <input className="input" type="search" value={search} onChange={(e) => setSearch(e.target.value)}
          placeholder="Search entities…" aria-label="Search entities" />
      </div>
      {error && <ErrorText>{error}</ErrorText>}
      {!list ? (
        !error && <Skeleton lines={6} />
      ) : (
        <>
          <DataTable rows={list.entities} columns={columns} rowKey={(e) => `${e.type}|${e.name}`} sourceSort={sourceSort}
            filterPlaceholder="Filter this page…" empty={query || type ? 'No entity matches.' : 'No entities yet.'} />
          <div className="entity-pager">
            <span className="muted small">
              {list.total === 0 ? 'No entities' : `${((page - 1) * PAGE_SIZE + 1).toLocaleString()}–${((page - 1) * PAGE_SIZE + list.entities.length).toLocaleString()} of ${list.total.toLocaleString()} ${list.total === 1 ? 'entity' : 'entities'}`}
            </span>
            <span className="entity-pager-buttons">
              <button type="button" className="icon-button" aria-label="Previous page" disabled={page <= 1} onClick={() => setPage(page - 1)}>
                <ChevronLeft size={16} />
              </button>
              <span className="small">Page {page.toLocaleString()} of {pages.toLocaleString()}</span>
              <button type="button" className="icon-button" aria-label="Next page" disabled={page >= pages} onClick={() => setPage(page + 1)}>
                <ChevronRight size={16} />
              </button>
            </span>
          </div>
        </>
      )}
    </Card>
  );
}

const topicColumns: Column<TopicCoverageRow>[] = [
  { key: 'topic', header: 'Topic', render: (t) => <strong>{t.topic}</strong> },
  { key: 'pages', header: 'Pages', width: '80px', align: 'right', value: (t) => t.pages.length },
  { key: 'total_clicks', header: 'Clicks', width: '90px', align: 'right' },
  { key: 'total_impressions', header: 'Impressions', width: '110px', align: 'right' },
  { key: 'total_sessions', header: 'Sessions', width: '90px', align: 'right' },
];

function TopicCoverage({ propertyID }: { propertyID: number }) {
  const fetch = useCallback(() => GetTopicCoverageForProperty(propertyID), [propertyID]);
  const { data, error, refresh, placeholder } = useReport(fetch, 'topic coverage', 'Could not load the topic coverage');
  const top = data?.[0]?.total_clicks ?? 0;
  return (
    <Card
      title="Topic coverage"
      actions={
        <>
          <ExportButton label="Export CSV" run={() => ExportAnalyticsSectionCSV(propertyID, 'topics', '', '')} />
          {refresh}
        </>
      }
    >
      {placeholder ?? (
        <>
          {error && <ErrorText>{error}</ErrorText>}
          {data && data.length === 0 ? (
            <p className="muted">
              No topic has traffic yet. Topics appear once pages with entities have Search Console or Analytics figures.
            </p>
          ) : (
            <DataTable rows={data ?? []} columns={[...topicColumns, {
              key: 'bar', header: 'Share of clicks', sortable: false, width: '160px', value: (t) => t.total_clicks,
              render: (t) => (
                <span className="topic-bar" aria-hidden>
                  <span style={{ width: `${top ? (100 * t.total_clicks) / top : 0}%` }} />
                </span>
              ),
            }]} rowKey={(t) => t.topic} filterPlaceholder="Filter topics…" />
          )}
        </>
      )}
    </Card>
  );
}

export function EntitiesView({ property }: { property: { id: number; name: string } }) {
  const propertyID = property.id;
  const counts = useTypeCounts(propertyID);
  const extraction = useEntityProgress(propertyID);
  if (counts.placeholder) return counts.placeholder;
  const c = counts.data ?? {};
  const total = entityTypes.reduce((n, t) => n + (c[t.key] ?? 0), 0);
  const progress = <EntityProgressLine status={extraction} className="muted small" />;
  if (total === 0)
    return (
      <div className="stack">
        {progress}
        {extraction && extraction.queued > 0 ? (
          <EmptyState icon={Tags} title="Entities are being extracted" action={counts.refresh} dashed>
            The pages of the last crawl are being read; their entities show here as they come.
          </EmptyState>
        ) : (
          <EmptyState icon={Tags} title="No entities extracted yet" action={counts.refresh} dashed>
            Entities are read from each page's main content during a crawl when a vendor account is connected in
            Settings. Crawl the site again to fill this page.
          </EmptyState>
        )}
      </div>
    );
  return (
    <div className="stack">
      {progress}
      <StatGrid>
        <StatCard label="Entities" value={total} />
        {entityTypes.map((t) => (
          <StatCard key={t.key} label={t.label} value={c[t.key] ?? 0} />
        ))}
      </StatGrid>
      <EntityList property={property} />
      <TopicCoverage propertyID={propertyID} />
    </div>
  );
}

export default function Entities() {
  const property = useProperty();
  return (
    <div className="page">
      <PageHeader icon={Tags} title="Entities" help={help.entities}
        description="People, places, organisations and events named on the pages, and the topics that bring traffic." />
      {property && <EntitiesView property={property} />}
    </div>
  );
}
