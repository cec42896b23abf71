// Unlinked mentions: the site's own pages that name something (a product, a
// topic) without linking to the page about it, the internal links the site
// is missing.
import { useExportFileName } from '../../layout/propertyContext';
import { useCallback, useState, type FormEvent } from 'react';
import { Link } from 'react-router-dom';
import { Link2, Search } from 'lucide-react';
import { SearchUnlinkedMentions } from '../../bridge/api';
import type { PaginatedResults, Result } from '../../bridge/types';
import { SaveVerificationsCSV } from '../../bridge/exports';
import { Badge, statusTone } from '../../components/Badge';
import { Card } from '../../components/Card';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { ExportButton } from '../../components/ExportButton';
import { allPages, csvText } from '../../components/exportFile';
import { OpenInBrowser } from '../../components/OpenInBrowser';
import { Pager } from '../../components/Pager';
import { pageViewerPath } from '../../components/pageLinks';
import { usePaged } from '../../components/usePaged';
import { statusText } from './StoredPageReports';

const limit = 50;
const nothing: PaginatedResults = { results: [], total: 0, page: 1, limit };

// Every page the search found, in the table's columns: the page as its
// cell shows it (title, else address; the address; the description) and
// the status.
export function unlinkedMentionsCSV(rows: Result[]): string {
  return csvText(
    ['Page', 'URL', 'Description', 'Status'],
    rows.map((r) => [r.Title || r.URL, r.URL, r.Description, statusText(r)]),
  );
}

export function UnlinkedMentionsView({ propertyID, homeURL }: { propertyID: number; homeURL: string }) {
  const fileName = useExportFileName(propertyID);
  const [words, setWords] = useState('');
  const [target, setTarget] = useState(homeURL);
  const [asked, setAsked] = useState<{ words: string; target: string } | null>(null);

  const load = useCallback(
    (page: number) =>
      asked ? SearchUnlinkedMentions(propertyID, asked.words, asked.target, page, limit) : Promise.resolve(nothing),
    [propertyID, asked],
  );
  const list = usePaged(load, `${propertyID}\n${asked?.words ?? ''}\n${asked?.target ?? ''}`, 'Failed to search the pages');

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (words.trim() && target.trim()) setAsked({ words: words.trim(), target: target.trim() });
  };
  const rows = list.data?.results ?? [];
  const total = list.data?.total ?? 0;

  return (
    <div className="stack">
      <Card title="Find unlinked mentions">
        <form className="unlinked-form" onSubmit={submit}>
          <label>
            <span>Words on the page</span>
            <input value={words} onChange={(e) => setWords(e.target.value)} placeholder="e.g. winter boots" aria-label="Words on the page" />
          </label>
          <label>
            <span>Page that should be linked</span>
            <input value={target} onChange={(e) => setTarget(e.target.value)} placeholder="https://…" aria-label="Page that should be linked" />
          </label>
          <button type="submit" className="btn btn-primary" disabled={!words.trim() || !target.trim() || list.loading}>
            <Search size={14} aria-hidden /> Find pages
          </button>
        </form>
        <p className="muted small">
          Lists the crawled pages whose title, description or text holds every word, but that have no link to the
          address as the crawl stored it.
        </p>
      </Card>

      {asked && (
        <Card
          title={<>Pages without the link <Badge>{total.toLocaleString()}</Badge></>}
          actions={
            list.loading ? (
              <span className="muted small">Searching…</span>
            ) : total > 0 ? (
              <ExportButton
                label="Export CSV"
                run={async () => {
                  const all = await allPages(async (page, size) => {
                    const got = await SearchUnlinkedMentions(propertyID, asked.words, asked.target, page, size);
                    return { rows: got.results ?? [], total: got.total };
                  });
                  return SaveVerificationsCSV(fileName('unlinked-mentions', 'csv'), unlinkedMentionsCSV(all));
                }}
              />
            ) : null
          }
        >
          {list.error && <ErrorText lead="Failed to search the pages: ">{list.error}</ErrorText>}
          {!list.error && !list.loading && rows.length === 0 ? (
            <EmptyState icon={Link2} title="No unlinked mentions">
              No crawled page mentions “{asked.words}” without linking to {asked.target}.
            </EmptyState>
          ) : (
            <div className="stack">
              <div className="table-scroll">
                <table className="report-table">
                  <thead>
                    <tr>
                      <th>Page mentioning “{asked.words}”</th>
                      <th>Status</th>
                    </tr>
                  </thead>
                  <tbody>
                    {rows.map((r) => (
                      <tr key={r.ID}>
                        <td>
                          <div className="report-page">
                            <Link to={pageViewerPath(propertyID, r.ID)} className="wrap">{r.Title || r.URL}</Link>
                            <OpenInBrowser url={r.URL} />
                            <div className="muted small wrap">{r.URL}</div>
                            {r.Description && <div className="muted small">{r.Description}</div>}
                          </div>
                        </td>
                        <td>
                          {typeof r.status_code === 'number' && r.status_code ? (
                            <Badge tone={statusTone(r.status_code)}>{r.status_code}</Badge>
                          ) : (
                            <Badge tone="bad">no answer</Badge>
                          )}
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
              <Pager page={list.page} limit={limit} total={total} shown={rows.length} onPage={list.setPage} noun="pages" />
            </div>
          )}
        </Card>
      )}
    </div>
  );
}
