// Query fan-outs: the retrieval queries an AI answer engine would derive
// from one seed question about the site, and how well the crawled pages
// cover each of them. Seed questions are suggested by the model (or typed);
// a run's report is kept per seed question, so running it again is instant
// until "Regenerate with Gemini" asks the model anew.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { Play, RefreshCw, Sparkles, Split } from 'lucide-react';
import {
  GetCachedFanOutSeeds,
  GetLastFanOutReport,
  RunFanOutAnalysis,
  SuggestFanOutSeeds,
  type FanOutPageFix,
  type FanOutQueryCoverage,
  type FanOutReport,
} from '../../bridge/fanouts';
import { Badge, type Tone } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { OpenInBrowser } from '../../components/OpenInBrowser';
import { PageHeader } from '../../components/PageHeader';
import { PageLink } from '../../components/PageLink';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { pageViewerPath } from '../../components/pageLinks';
import { useProperty } from '../../layout/propertyContext';
import { bandOf, orderQueries, targetOf } from './fanouts';
import './fanouts.css';

const bandTone: Record<string, Tone> = { covered: 'good', weak: 'warn', missing: 'bad' };
const bandLabel: Record<string, string> = { covered: 'Covered', weak: 'Weak', missing: 'Missing' };

const score = (n: number | undefined) => Math.round(n ?? 0);

// A stored page opens in the viewer; any other address is looked up by address.
function PageRef({ propertyID, url, pageID }: { propertyID: number; url: string; pageID: string }) {
  if (!url) return <span className="muted">—</span>;
  if (pageID)
    return (
      <span className="page-link">
        <Link className="page-link-text" to={pageViewerPath(propertyID, pageID)} title={`Open ${url} in the page viewer`}>
          {url}
        </Link>
        <OpenInBrowser url={url} />
      </span>
    );
  return <PageLink propertyID={propertyID} url={url} />;
}

function Signals({ q }: { q: FanOutQueryCoverage }) {
  const sig = (on: boolean, label: string, title: string) => (
    <span className={`fanout-signal ${on ? 'on' : ''}`} title={`${title}: ${on ? 'yes' : 'no'}`}>
      {label}
    </span>
  );
  return (
    <span className="fanout-signals">
      {sig(q.in_title, 'T', 'In the title')}
      {sig(q.in_meta, 'M', 'In the meta description')}
      {sig(q.in_body, 'B', 'In the page text')}
    </span>
  );
}

function PagesToFix({ propertyID, fixes }: { propertyID: number; fixes: FanOutPageFix[] }) {
  return (
    <ul className="fanout-fixes">
      {fixes.map((f) => (
        <li key={f.url} className="fanout-fix">
          <div className="fanout-fix-head">
            {f.url === '(unassigned)' ? (
              <span className="muted">No page of the site fits these queries</span>
            ) : (
              <PageRef propertyID={propertyID} url={f.url} pageID={f.page_id ?? ''} />
            )}
            <Badge tone="warn">
              {f.gap_count} {f.gap_count === 1 ? 'query' : 'queries'}
            </Badge>
          </div>
          <ul className="fanout-fix-queries">
            {f.queries.map((q, i) => (
              <li key={i}>{q}</li>
            ))}
          </ul>
        </li>
      ))}
    </ul>
  );
}

export function FanOutsView({ propertyID }: { propertyID: number }) {
  const [report, setReport] = useState<FanOutReport | null>(null);
  const [seeds, setSeeds] = useState<string[]>([]);
  const [seedMessage, setSeedMessage] = useState('');
  const [seed, setSeed] = useState('');
  const [loading, setLoading] = useState(true);
  const [suggesting, setSuggesting] = useState(false);
  const [running, setRunning] = useState<'run' | 'force' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [seedError, setSeedError] = useState<string | null>(null);

  const suggest = useCallback(async () => {
    setSuggesting(true);
    setSeedError(null);
    setSeedMessage('');
    try {
      const got = await SuggestFanOutSeeds(propertyID);
      if (got.seeds.length > 0) setSeeds(got.seeds);
      else if (got.message) setSeedMessage(got.message);
    } catch (e) {
      console.error('fan-out seeds', e);
      setSeedError(errorMessage(e, 'Could not suggest seed questions'));
    } finally {
      setSuggesting(false);
    }
  }, [propertyID]);

  useEffect(() => {
    let live = true;
    setLoading(true);
    setReport(null);
    setSeeds([]);
    setSeed('');
    Promise.allSettled([GetLastFanOutReport(propertyID), GetCachedFanOutSeeds(propertyID)]).then(([r, s]) => {
      if (!live) return;
      setLoading(false);
      if (r.status === 'fulfilled' && r.value.queries.length > 0) {
        setReport(r.value);
        setSeed(r.value.seed_question ?? '');
      } else if (r.status === 'rejected') {
        console.error('last fan-out report', r.reason);
        setError(errorMessage(r.reason, 'Could not read the last fan-out report'));
      }
      if (s.status === 'fulfilled' && s.value.seeds.length > 0) setSeeds(s.value.seeds);
      else void suggest();
    });
    return () => {
      live = false;
    };
  }, [propertyID, suggest]);

  const run = async (force: boolean) => {
    const question = seed.trim();
    if (!question) return;
    setRunning(force ? 'force' : 'run');
    setError(null);
    try {
      setReport(await RunFanOutAnalysis(propertyID, question, force));
    } catch (e) {
      console.error('fan-out run', e);
      setError(errorMessage(e, 'Could not run the fan-out'));
    } finally {
      setRunning(null);
    }
  };

  const rows = useMemo(() => (report ? orderQueries(report.queries) : []), [report]);
  const columns: Column<FanOutQueryCoverage>[] = useMemo(
    () => [
      {
        key: 'query',
        header: 'Query',
        render: (q) => (
          <div className="fanout-query">
            <span>{q.query}</span>
            {q.intent && <Badge tone="info">{q.intent}</Badge>}
          </div>
        ),
      },
      {
        key: 'band',
        header: 'Band',
        value: (q) => bandOf(q),
        render: (q) => <Badge tone={bandTone[bandOf(q)] ?? 'neutral'}>{bandLabel[bandOf(q)] ?? bandOf(q)}</Badge>,
      },
      { key: 'coverage_score', header: 'Coverage', align: 'right', render: (q) => score(q.coverage_score) },
      { key: 'lexical_score', header: 'Lexical', align: 'right', render: (q) => score(q.lexical_score) },
      {
        key: 'embedding_score',
        header: 'Semantic',
        align: 'right',
        render: (q) => (q.embedding_score ? score(q.embedding_score) : <span className="muted">—</span>),
      },
      { key: 'signals', header: 'Found in', sortable: false, render: (q) => <Signals q={q} /> },
      {
        key: 'target',
        header: 'Target page',
        value: (q) => targetOf(q).url,
        render: (q) => {
          const t = targetOf(q);
          return (
            <div className="fanout-target">
              <PageRef propertyID={propertyID} url={t.url} pageID={t.pageID} />
              {q.retargeted && q.best_page_url && q.best_page_url !== t.url && (
                <span className="fanout-best muted" title="The page whose meaning is closest to the query">
                  closest: <PageRef propertyID={propertyID} url={q.best_page_url} pageID={q.best_page_id ?? ''} />
                </span>
              )}
            </div>
          );
        },
      },
      {
        key: 'match_notes',
        header: 'Notes',
        render: (q) => <span className="fanout-notes">{q.match_notes}</span>,
      },
    ],
    [propertyID],
  );

  const total = report?.queries.length ?? 0;
  const share = total ? Math.round((100 * (report?.covered_count ?? 0)) / total) : 0;
  const canRun = seed.trim() !== '' && running === null;

  return (
    <div className="page fanouts-page">
      <PageHeader
        icon={Split}
        title="Query fan-outs"
        description="The retrieval queries an AI answer engine would issue for one question about your site, and how well your crawled pages cover each of them."
      />

      <Card
        title="Seed question"
        actions={
          <button type="button" className="btn btn-small" onClick={() => void suggest()} disabled={suggesting}>
            <Sparkles size={14} className={suggesting ? 'pulse' : ''} aria-hidden />{' '}
            {seeds.length > 0 ? 'Regenerate seeds' : 'Suggest seeds'}
          </button>
        }
      >
        <div className="stack">
          {suggesting && seeds.length === 0 && (
            <p className="muted" role="status">
              Asking the AI for questions your site should answer…
            </p>
          )}
          {seedError && <ErrorText lead="Could not suggest seed questions: ">{seedError}</ErrorText>}
          {seedMessage && <p className="muted">{seedMessage}</p>}
          {seeds.length > 0 && (
            <div className="fanout-seeds" aria-label="Suggested seed questions">
              {seeds.map((s) => (
                <button
                  key={s}
                  type="button"
                  className={`fanout-seed ${s === seed ? 'active' : ''}`}
                  onClick={() => setSeed(s)}
                >
                  {s}
                </button>
              ))}
            </div>
          )}
          <form
            className="fanout-run"
            onSubmit={(e) => {
              e.preventDefault();
              if (canRun) void run(false);
            }}
          >
            <input
              className="input"
              aria-label="Seed question"
              placeholder="Pick a question above or type your own"
              value={seed}
              onChange={(e) => setSeed(e.target.value)}
            />
            <button type="submit" className="btn btn-primary" disabled={!canRun}>
              <Play size={14} aria-hidden /> {running === 'run' ? 'Running…' : 'Run fan-out'}
            </button>
            {report && (
              <button type="button" className="btn" onClick={() => void run(true)} disabled={!canRun}>
                <RefreshCw size={14} className={running === 'force' ? 'spin' : ''} aria-hidden /> Regenerate with Gemini
              </button>
            )}
          </form>
        </div>
      </Card>

      {error && <ErrorText lead="Could not run the fan-out: ">{error}</ErrorText>}
      {running && (
        <p className="fanout-working muted" role="status">
          <Sparkles size={16} className="pulse" aria-hidden /> Generating queries and scoring your pages… this can take a
          minute.
        </p>
      )}

      {loading ? (
        <Skeleton lines={6} />
      ) : !report ? (
        <EmptyState icon={Split} title="No fan-out yet" dashed>
          Pick or type a seed question and run the fan-out to see which queries your pages cover.
        </EmptyState>
      ) : (
        <>
          <StatGrid>
            <StatCard label="Queries" value={total} hint={report.seed_question} />
            <StatCard label="Covered" value={report.covered_count} tone={report.covered_count ? 'good' : undefined} hint={`${share}% of the queries`} />
            <StatCard label="Weak" value={report.weak_count} tone={report.weak_count ? 'warn' : undefined} />
            <StatCard label="Missing" value={report.gap_count} tone={report.gap_count ? 'bad' : undefined} />
            <StatCard
              label="Matching"
              value={report.used_embeddings ? 'Lexical + semantic' : 'Lexical'}
              hint={report.cached ? 'Stored report' : 'Fresh run'}
            />
          </StatGrid>
          <Card title="Queries" actions={<span className="table-count">{total} queries</span>}>
            <DataTable
              rows={rows}
              columns={columns}
              rowKey={(q, i) => `${q.query}-${i}`}
              filterPlaceholder="Filter queries"
              empty={<EmptyState icon={Split} title="The model gave no queries for this seed question" />}
            />
            {report.message && <p className="fanout-message muted">{report.message}</p>}
          </Card>
          {report.pages_to_fix.length > 0 && (
            <Card title="Pages to fix" actions={<span className="table-count">weak or missing queries by target page</span>}>
              <PagesToFix propertyID={propertyID} fixes={report.pages_to_fix} />
            </Card>
          )}
        </>
      )}
    </div>
  );
}

export default function FanOuts() {
  const property = useProperty();
  if (!property) return null;
  return <FanOutsView propertyID={property.id} />;
}
