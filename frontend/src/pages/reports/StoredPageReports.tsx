// Report tabs over the stored pages: broken pages, redirected pages, pages
// with the same content, and pages no internal link points to. Each pages
// through its back-end list 50 rows (duplicates: 20 groups) at a time.
import { useCallback, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { Copy, Link2Off, Unlink, Waypoints } from 'lucide-react';
import {
  ListBrokenLinksForProperty,
  ListDuplicateContentGroupsForProperty,
  ListOrphanPagesForProperty,
  ListRedirectsForProperty,
} from '../../bridge/api';
import type { PaginatedDuplicateGroups, PaginatedResults, Result } from '../../bridge/types';
import { Badge, statusTone } from '../../components/Badge';
import { Card } from '../../components/Card';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { Pager } from '../../components/Pager';
import { Skeleton } from '../../components/Skeleton';
import { pageViewerPath } from '../../components/pageLinks';
import { usePaged } from '../../components/usePaged';
import { IssueButton, useIssueFiling, type IssueFiling } from '../../components/issues/IssueDialog';
import { mdLink, reportListDraft } from '../../components/issues/issueText';
import { useExportFileName, useProperty } from '../../layout/propertyContext';
import { ExportButton } from '../../components/ExportButton';
import { allPages, csvText } from '../../components/exportFile';
import { SaveVerificationsCSV } from '../../bridge/exports';

const limit = 50;

function PageLink({ propertyID, page }: { propertyID: number; page: Result }) {
  return (
    <div className="report-page">
      <Link to={pageViewerPath(propertyID, page.ID)} className="wrap">{page.URL}</Link>
      {page.Title && <div className="muted small">{page.Title}</div>}
    </div>
  );
}

const status = (r: Result) =>
  typeof r.status_code === 'number' && r.status_code ? <Badge tone={statusTone(r.status_code)}>{r.status_code}</Badge> : <Badge tone="bad">no answer</Badge>;

interface PageColumn {
  header: string;
  cell: (r: Result) => ReactNode;
  text: (r: Result) => string | number; // the cell in the CSV export
}

export const statusText = (r: Result) => (typeof r.status_code === 'number' && r.status_code ? String(r.status_code) : 'no answer');

// "Create issue" over the rows a list shows, for the card's actions.
function FileListButton({ filing, propertyID, list, noun, total, lines }: {
  filing: IssueFiling;
  propertyID: number;
  list: string;
  noun: string;
  total: number;
  lines: () => string[];
}) {
  const property = useProperty();
  if (total === 0) return null;
  const p = property ?? { id: propertyID, name: '', url: '' };
  return <IssueButton filing={filing} small draft={() => reportListDraft(p, list, noun, total, lines())} />;
}

// One paged list of stored pages as a table; line is a row as the text of a
// filed issue.
function PagedPages({ propertyID, title, icon, fetch, columns, emptyTitle, emptyText, noun, line }: {
  propertyID: number;
  title: string;
  icon: typeof Copy;
  fetch: (id: number, page: number, limit: number) => Promise<PaginatedResults>;
  columns: PageColumn[];
  emptyTitle: string;
  emptyText: string;
  noun: string;
  line: (r: Result) => string;
}) {
  const fileName = useExportFileName(propertyID);
  const load = useCallback((page: number) => fetch(propertyID, page, limit), [fetch, propertyID]);
  const list = usePaged(load, String(propertyID), `Failed to load ${title.toLowerCase()}`);
  const filing = useIssueFiling(propertyID);
  if (list.loading && !list.data) return <Skeleton lines={6} />;
  const rows = list.data?.results ?? [];
  const total = list.data?.total ?? 0;
  return (
    <Card
      title={<>{title} <Badge>{total.toLocaleString()}</Badge></>}
      actions={
        <>
          {list.loading && <span className="muted small">Loading…</span>}
          {total > 0 && (
            <ExportButton
              label="Export CSV"
              run={async () => {
                const all = await allPages(async (page, size) => {
                  const got = await fetch(propertyID, page, size);
                  return { rows: got.results ?? [], total: got.total };
                });
                const csv = csvText(['Page', 'Title', ...columns.map((c) => c.header)], all.map((r) => [r.URL, r.Title, ...columns.map((c) => c.text(r))]));
                return SaveVerificationsCSV(fileName(title.toLowerCase().replace(/\s+/g, '-'), 'csv'), csv);
              }}
            />
          )}
          <FileListButton filing={filing} propertyID={propertyID} list={title} noun={noun} total={total} lines={() => rows.map(line)} />
        </>
      }
    >
      {filing.dialog}
      {list.error && <ErrorText lead={`Failed to load ${title.toLowerCase()}: `}>{list.error}</ErrorText>}
      {!list.error && rows.length === 0 ? (
        <EmptyState icon={icon} title={emptyTitle}>{emptyText}</EmptyState>
      ) : (
        <div className="stack">
          <div className="table-scroll">
            <table className="report-table">
              <thead>
                <tr>
                  <th>Page</th>
                  {columns.map((c) => <th key={c.header}>{c.header}</th>)}
                </tr>
              </thead>
              <tbody>
                {rows.map((r) => (
                  <tr key={r.ID}>
                    <td><PageLink propertyID={propertyID} page={r} /></td>
                    {columns.map((c) => <td key={c.header}>{c.cell(r)}</td>)}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <Pager page={list.page} limit={limit} total={list.data?.total ?? 0} shown={rows.length} onPage={list.setPage} noun={noun} />
        </div>
      )}
    </Card>
  );
}

export function BrokenLinksView({ propertyID }: { propertyID: number }) {
  return (
    <PagedPages
      propertyID={propertyID}
      title="Broken pages"
      icon={Link2Off}
      fetch={ListBrokenLinksForProperty}
      columns={[{ header: 'Status', cell: status, text: statusText }]}
      emptyTitle="No broken pages"
      emptyText="Every stored page answered with a status below 400."
      noun="broken pages"
      line={(r) => `${mdLink(r.URL)} (status ${statusText(r)})`}
    />
  );
}

export function StoredRedirectsView({ propertyID }: { propertyID: number }) {
  return (
    <PagedPages
      propertyID={propertyID}
      title="Redirected pages"
      icon={Waypoints}
      fetch={ListRedirectsForProperty}
      columns={[
        {
          header: 'Redirects',
          cell: (r) => <Badge tone={Number(r.redirect_count) > 1 ? 'warn' : 'info'}>{Number(r.redirect_count ?? 0)}</Badge>,
          text: (r) => Number(r.redirect_count ?? 0),
        },
        {
          header: 'Chain',
          cell: (r) => (
            <ol className="report-url-list">
              {r.redirect_chain.map((u, i) => <li key={i} className="wrap small">{u}</li>)}
            </ol>
          ),
          text: (r) => r.redirect_chain.join(' → '),
        },
        { header: 'Status', cell: status, text: statusText },
      ]}
      emptyTitle="No redirected pages"
      emptyText="No stored page was reached through a redirect."
      noun="redirected pages"
      line={(r) => [r.URL, ...r.redirect_chain.filter((u) => u !== r.URL)].map(mdLink).join(' → ')}
    />
  );
}

export function OrphanPagesView({ propertyID }: { propertyID: number }) {
  return (
    <PagedPages
      propertyID={propertyID}
      title="Orphan pages"
      icon={Unlink}
      fetch={ListOrphanPagesForProperty}
      columns={[
        { header: 'Status', cell: status, text: statusText },
        { header: 'Words', cell: (r) => Number(r.word_count ?? 0).toLocaleString(), text: (r) => Number(r.word_count ?? 0) },
      ]}
      emptyTitle="No orphan pages"
      emptyText="Every stored page is the target of at least one internal link."
      noun="orphan pages"
      line={(r) => `${mdLink(r.URL)} (status ${statusText(r)}, ${Number(r.word_count ?? 0).toLocaleString('en-US')} words)`}
    />
  );
}

const groupLimit = 20;

export function DuplicatesView({ propertyID }: { propertyID: number }) {
  const fileName = useExportFileName(propertyID);
  const load = useCallback(
    (page: number): Promise<PaginatedDuplicateGroups> => ListDuplicateContentGroupsForProperty(propertyID, page, groupLimit),
    [propertyID],
  );
  const list = usePaged(load, String(propertyID), 'Failed to load duplicate groups');
  const filing = useIssueFiling(propertyID);
  if (list.loading && !list.data) return <Skeleton lines={6} />;
  const groups = list.data?.groups ?? [];
  const total = list.data?.total ?? 0;
  return (
    <Card
      title={<>Duplicate content <Badge>{total.toLocaleString()}</Badge></>}
      actions={
        <>
          {total > 0 && (
            <ExportButton
              label="Export CSV"
              run={async () => {
                const all = await allPages(async (page, size) => {
                  const got = await ListDuplicateContentGroupsForProperty(propertyID, page, size);
                  return { rows: got.groups ?? [], total: got.total };
                });
                const csv = csvText(['Pages', 'Kind', 'Addresses'], all.map((g) => [g.count, g.kind === 'host_variant' ? 'Host variant' : 'Duplicate', g.urls.join('; ')]));
                return SaveVerificationsCSV(fileName('duplicate-content', 'csv'), csv);
              }}
            />
          )}
          <FileListButton filing={filing} propertyID={propertyID} list="Duplicate content" noun="groups of duplicate pages" total={total}
            lines={() => groups.map((g) => `${g.kind === 'host_variant' ? 'Host variant' : 'Duplicate'}, ${g.count} pages: ${g.urls.map(mdLink).join(', ')}`)} />
        </>
      }
    >
      {filing.dialog}
      {list.error && <ErrorText lead="Failed to load duplicate groups: ">{list.error}</ErrorText>}
      {!list.error && groups.length === 0 ? (
        <EmptyState icon={Copy} title="No duplicate content">No two stored pages share the same text.</EmptyState>
      ) : (
        <div className="stack">
          <p className="muted small">
            Pages whose text is identical. A host variant is one page reached under several spellings of its address
            (http and https, with and without “www.”).
          </p>
          <div className="table-scroll">
            <table className="report-table">
              <thead>
                <tr><th>Pages</th><th>Kind</th><th>Addresses</th></tr>
              </thead>
              <tbody>
                {groups.map((g) => (
                  <tr key={g.content_hash}>
                    <td><Badge tone="warn">{g.count}</Badge></td>
                    <td>{g.kind === 'host_variant' ? <Badge tone="info">Host variant</Badge> : <Badge tone="warn">Duplicate</Badge>}</td>
                    <td>
                      <ul className="report-url-list">
                        {g.urls.map((u, i) => <li key={i} className="wrap">{u}</li>)}
                      </ul>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <Pager page={list.page} limit={groupLimit} total={list.data?.total ?? 0} shown={groups.length} onPage={list.setPage} noun="groups" />
        </div>
      )}
    </Card>
  );
}
