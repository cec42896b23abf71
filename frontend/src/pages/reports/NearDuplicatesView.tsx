// Near-duplicates: groups of crawled pages whose words overlap so much that
// they read as copies, or whose embeddings say they mean the same, with the
// mean similarity of each group and every member opening in the page viewer.
import { useExportFileName } from '../../layout/propertyContext';
import { useCallback, useMemo, useState } from 'react';
import { Copy } from 'lucide-react';
import { GetNearDuplicateGroups } from '../../bridge/api';
import type { NearDuplicateGroup, NearDuplicateMode } from '../../bridge/types';
import { Badge, type Tone } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { ExportButton } from '../../components/ExportButton';
import { csvText } from '../../components/exportFile';
import { SaveVerificationsCSV } from '../../bridge/exports';
import { PageLink } from '../../components/PageLink';
import { useReport } from '../../components/useReport';

// The comparison modes the back end offers.
export const nearDuplicateModes: { key: NearDuplicateMode; label: string; hint: string; none: string }[] = [
  { key: 'jaccard', label: 'Text overlap (Jaccard)', hint: 'Pages sharing at least 55% of their words, from the first 300 pages.',
    none: 'No two crawled pages share enough of their words to count as near-copies.' },
  { key: 'semantic', label: 'Meaning (embeddings)',
    hint: 'Pages whose embeddings have a cosine similarity of at least 85%: every page the crawl embedded, else the first 300 pages embedded now.',
    none: 'No two pages are close enough in meaning. Grouping by meaning needs page embeddings from a crawl or an AI connection to embed the pages now.' },
];

// Members listed in a group's row before "Show all".
const SHOWN_MEMBERS = 5;

export const percent = (score: number) => `${Math.round(score * 100)}%`;
export const similarityTone = (score: number): Tone => (score >= 0.95 ? 'bad' : score >= 0.75 ? 'warn' : 'info');

// The groups in the table's columns and its first order (most similar
// first; equal scores keep the order received).
export function nearDuplicatesCSV(groups: NearDuplicateGroup[]): string {
  const sorted = groups.map((g, i) => ({ g, i })).sort((a, b) => b.g.similarity_score - a.g.similarity_score || a.i - b.i);
  return csvText(
    ['Similarity', 'Pages', 'Pages in the group'],
    sorted.map(({ g }) => [percent(g.similarity_score), g.urls.length, g.urls.join('; ')]),
  );
}

function Members({ propertyID, urls }: { propertyID: number; urls: string[] }) {
  const [all, setAll] = useState(false);
  const shown = all ? urls : urls.slice(0, SHOWN_MEMBERS);
  return (
    <ul className="report-url-list">
      {shown.map((u) => (
        <li key={u}>
          <PageLink propertyID={propertyID} url={u} />
        </li>
      ))}
      {urls.length > SHOWN_MEMBERS && (
        <li>
          <button type="button" className="link-button" onClick={() => setAll(!all)}>
            {all ? 'Show fewer' : `Show all ${urls.length} pages`}
          </button>
        </li>
      )}
    </ul>
  );
}

export function NearDuplicatesView({ propertyID }: { propertyID: number }) {
  const fileName = useExportFileName(propertyID);
  const [mode, setMode] = useState<NearDuplicateMode>('jaccard');
  const fetch = useCallback(() => GetNearDuplicateGroups(propertyID, mode), [propertyID, mode]);
  const { data: groups, error, refresh, placeholder } = useReport(
    fetch,
    'near-duplicate groups',
    'Could not load the near-duplicate groups',
  );

  const columns = useMemo<Column<NearDuplicateGroup>[]>(
    () => [
      { key: 'similarity_score', header: 'Similarity', width: '110px', align: 'right',
        render: (g) => <Badge tone={similarityTone(g.similarity_score)}>{percent(g.similarity_score)}</Badge> },
      { key: 'size', header: 'Pages', width: '80px', align: 'right', value: (g) => g.urls.length },
      { key: 'urls', header: 'Pages in the group', sortable: false, value: (g) => g.urls.join(' '),
        render: (g) => <Members propertyID={propertyID} urls={g.urls} /> },
    ],
    [propertyID],
  );

  const modeSwitch = (
    <div className="report-filters" role="group" aria-label="Comparison">
      {nearDuplicateModes.map((m) => (
        <button
          key={m.key}
          type="button"
          className={`btn btn-small ${mode === m.key ? 'btn-primary' : ''}`}
          aria-pressed={mode === m.key}
          title={m.hint}
          onClick={() => setMode(m.key)}
        >
          {m.label}
        </button>
      ))}
    </div>
  );

  if (placeholder) return <div className="stack">{modeSwitch}{placeholder}</div>;
  if (!groups) return null;

  if (groups.length === 0)
    return (
      <div className="stack">
        {modeSwitch}
        {error && <ErrorText>{error}</ErrorText>}
        <EmptyState icon={Copy} title="No near-duplicates found" action={refresh} dashed>
          {nearDuplicateModes.find((m) => m.key === mode)?.none}
        </EmptyState>
      </div>
    );

  const pages = groups.reduce((n, g) => n + g.urls.length, 0);
  const largest = Math.max(...groups.map((g) => g.urls.length));
  const exact = groups.filter((g) => g.similarity_score >= 0.999).length;
  const mean = groups.reduce((s, g) => s + g.similarity_score, 0) / groups.length;

  return (
    <div className="stack">
      {modeSwitch}
      {error && <ErrorText>{error}</ErrorText>}
      <StatGrid>
        <StatCard label="Groups" value={groups.length} hint={`${pages} pages in groups`} tone="warn" />
        <StatCard label="Largest group" value={largest} hint="pages" />
        <StatCard label="Identical groups" value={exact} hint="100% similar" tone={exact ? 'bad' : 'good'} />
        <StatCard label="Mean similarity" value={percent(mean)} />
      </StatGrid>
      <Card
        title="Near-duplicate groups"
        actions={
          <>
            <ExportButton
              label="Export CSV"
              run={() => SaveVerificationsCSV(fileName(`near-duplicates-${mode}`, 'csv'), nearDuplicatesCSV(groups))}
            />
            {refresh}
          </>
        }
      >
        <p className="report-note">{nearDuplicateModes.find((m) => m.key === mode)?.hint}</p>
        <DataTable
          rows={groups}
          columns={columns}
          rowKey={(g) => g.urls.join('|')}
          filterPlaceholder="Filter by address…"
          initialSort={{ key: 'similarity_score', dir: 'desc' }}
        />
      </Card>
    </div>
  );
}
