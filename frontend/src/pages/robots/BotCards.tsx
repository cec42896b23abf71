// The robots page's two crawler cards: how robots.txt treats Googlebot and
// the AI crawlers across the crawled pages, and the crawler visits imported
// from access logs.
import { useCallback, useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import { ArrowRight, RefreshCw, Trash2, Upload } from 'lucide-react';
import { on } from '../../bridge';
import {
  CancelBotAccessLogImport,
  ClearBotAccessLogs,
  GetAIBotAccessReport,
  GetBotVisitReport,
  ImportBotAccessLog,
  importProgressEvent,
  type AIBotAccessReport,
  type BotLogImportProgress,
  type BotLogImportResult,
  type BotVisitReport,
} from '../../bridge/botvisits';
import { Badge } from '../../components/Badge';
import { Card } from '../../components/Card';
import { ErrorText } from '../../components/ErrorText';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { pathOf } from './agents';

const plural = (n: number, one: string, many: string) => `${n.toLocaleString()}${n === 1 ? one : many}`;

export function AIBotAccessCard({ propertyID, onTest }: { propertyID: number; onTest: (address: string) => void }) {
  const [report, setReport] = useState<AIBotAccessReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setReport(await GetAIBotAccessReport(propertyID));
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setLoading(false);
    }
  }, [propertyID]);
  useEffect(() => {
    void load();
  }, [load]);

  const rows = report?.ai_blocked_vs_google ?? [];
  return (
    <Card title="AI bot access" className="bot-card" actions={
      <button type="button" className="btn btn-small" onClick={() => void load()} disabled={loading}>
        <RefreshCw size={14} className={loading ? 'spin' : ''} aria-hidden /> Refresh
      </button>
    }>
      <p className="muted">How Googlebot and AI crawlers are treated by robots.txt across crawled URLs (no live visit logs).</p>
      {error && <ErrorText>{error}</ErrorText>}
      {!report && !error && <Skeleton lines={3} />}
      {report && (
        <>
          <div className="bot-agents" data-testid="ai-agents">
            {report.agents.map((a) => {
              const tested = a.allowed_count + a.blocked_count;
              const share = tested > 0 ? Math.round((a.blocked_count / tested) * 100) : 0;
              return (
                <div key={a.id} className={`bot-agent ${a.id === 'googlebot' ? 'highlight' : ''} ${a.blocked_count > 0 ? 'blocked' : ''}`}
                  title={a.user_agent}>
                  <div className="bot-agent-label">{a.label}</div>
                  <div className="bot-agent-state">{a.blocked_count > 0 ? `${a.blocked_count.toLocaleString()} blocked` : 'open'}</div>
                  <div className="muted small">
                    {a.allowed_count.toLocaleString()} allowed{a.blocked_count > 0 ? ` · ${share}% blocked` : ''}
                  </div>
                </div>
              );
            })}
          </div>
          {report.message && <p className="muted small bot-message">{report.message}</p>}
          {rows.length > 0 && (
            <div className="bot-list">
              <div className="bot-list-title">
                Open to Googlebot, blocked for AI{' '}
                <span className="muted small">
                  {plural(rows.length, ' URL', ' URLs')}
                  {report.urls_sampled > 0 ? ` · sampled ${report.urls_sampled.toLocaleString()} crawled pages` : ''}
                </span>
              </div>
              <ul className="bot-rows">
                {rows.map((r) => (
                  <li key={r.url}>
                    <button type="button" className="bot-row" onClick={() => onTest(r.url)} title="Test this URL">
                      <span className="bot-row-main">
                        <span className="bot-row-path">{r.path || r.url}</span>
                        <span className="muted small">{r.url}</span>
                      </span>
                      <span className="bot-row-badges">
                        {r.blocked_by.map((label) => (
                          <Badge key={label} tone="warn" title={r.matched_rules?.[label] ? `Disallow: ${r.matched_rules[label]}` : undefined}>
                            {label}{r.matched_rules?.[label] ? `: ${r.matched_rules[label]}` : ''}
                          </Badge>
                        ))}
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </>
      )}
    </Card>
  );
}

// The answer of an import as one line.
export function importOutcome(r: BotLogImportResult): string {
  if (r.message) return r.message;
  if (r.duplicate) return 'Already imported.';
  return `Imported ${r.hit_count} hits.`;
}

// Import through the open dialog, with the progress of a large file; calls
// done after every finished import.
export function useLogImport(propertyID: number, done: () => void) {
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<BotLogImportProgress | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(
    () =>
      on<BotLogImportProgress>(importProgressEvent, (ev) => {
        if (ev.data && ev.data.property_id === propertyID) setProgress(ev.data);
      }),
    [propertyID],
  );
  const run = async () => {
    setBusy(true);
    setError(null);
    setNote(null);
    setProgress(null);
    try {
      setNote(importOutcome(await ImportBotAccessLog(propertyID)));
      done();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };
  const view = (
    <>
      {busy && (
        <button type="button" className="btn btn-small" onClick={() => void CancelBotAccessLogImport().catch(() => {})}>
          Cancel import
        </button>
      )}
      {busy && progress && progress.total_bytes > 0 && (
        <div className="bot-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100}
          aria-valuenow={Math.round((progress.bytes_read / progress.total_bytes) * 100)}>
          <div className="bot-progress-bar" style={{ width: `${Math.min(100, (progress.bytes_read / progress.total_bytes) * 100)}%` }} />
          <span className="small muted">
            Reading {progress.file_name}: {progress.lines_read.toLocaleString()} lines, {progress.hits.toLocaleString()} bot hits
          </span>
        </div>
      )}
      {note && <p className="small bot-note" role="status">{note}</p>}
      {error && <ErrorText>{error}</ErrorText>}
    </>
  );
  return { busy, run, view, setNote, setError };
}

export function LiveBotVisitsCard({ propertyID }: { propertyID: number }) {
  const [report, setReport] = useState<BotVisitReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setReport(await GetBotVisitReport(propertyID));
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setLoading(false);
    }
  }, [propertyID]);
  useEffect(() => {
    void load();
  }, [load]);
  const importer = useLogImport(propertyID, () => void load());
  const clear = async () => {
    try {
      await ClearBotAccessLogs(propertyID);
      importer.setNote('Cleared imported bot hits.');
      await load();
    } catch (e) {
      importer.setError(errorMessage(e));
    }
  };

  const agents = (report?.agents ?? []).filter((a) => a.hit_count > 0 || a.id === 'googlebot' || a.id === 'gptbot');
  const last = report?.last_import;
  return (
    <Card title="Live bot visits" className="bot-card" actions={
      <>
        <button type="button" className="btn btn-small btn-primary" onClick={() => void importer.run()} disabled={importer.busy}>
          <Upload size={14} aria-hidden /> Import log
        </button>
        {report?.has_data && (
          <button type="button" className="btn btn-small btn-danger" onClick={() => void clear()} disabled={importer.busy}>
            <Trash2 size={14} aria-hidden /> Clear
          </button>
        )}
        <button type="button" className="btn btn-small" onClick={() => void load()} disabled={loading}>
          <RefreshCw size={14} className={loading ? 'spin' : ''} aria-hidden /> Refresh
        </button>
      </>
    }>
      <p className="muted">From imported access logs only (not GA/GSC). Detects GPTBot, ClaudeBot, Googlebot, and other known crawlers.</p>
      {importer.view}
      {error && <ErrorText>{error}</ErrorText>}
      {!report && !error && <Skeleton lines={3} />}
      {last && (
        <p className="small muted">
          Last import: {last.file_name || 'file'} · {plural(last.hit_count, ' hit', ' hits')}
          {last.format_hint ? ` · ${last.format_hint}` : ''}
        </p>
      )}
      {report && !report.has_data && <p className="muted bot-message">{report.message}</p>}
      {report?.has_data && (
        <>
          <div className="bot-agents" data-testid="visit-agents">
            {agents.map((a) => (
              <div key={a.id} className={`bot-agent ${a.id === 'googlebot' ? 'highlight' : ''}`}>
                <div className="bot-agent-label">{a.label}</div>
                <div className="bot-agent-state">{a.hit_count.toLocaleString()} hits</div>
                <div className="muted small">
                  {a.url_count.toLocaleString()} URLs
                  {a.error_4xx + a.error_5xx > 0 ? ` · ${(a.error_4xx + a.error_5xx).toLocaleString()} errors` : ''}
                </div>
              </div>
            ))}
          </div>
          <div className="bot-lists">
            <div className="bot-list">
              <div className="bot-list-title">High-inlink pages with no AI bot hits</div>
              <p className="muted small">Crawl inlinks ≥ 2, never seen in imported AI crawler logs.</p>
              <UrlRows rows={report.valuable_unvisited_ai.map((r) => ({ key: r.url, path: r.path || r.url, figure: plural(r.inlinks ?? 0, ' inlink', ' inlinks') }))} />
            </div>
            <div className="bot-list">
              <div className="bot-list-title">Googlebot only (no AI bots)</div>
              <UrlRows rows={report.google_only.slice(0, 25).map((r) => ({ key: r.url, path: r.path || r.url, figure: plural(r.hit_count, ' hit', ' hits') }))} />
            </div>
            <div className="bot-list">
              <div className="bot-list-title">Top crawled paths (all bots)</div>
              <UrlRows rows={report.top_paths.slice(0, 20).map((r) => ({ key: r.url, path: r.path || r.url, figure: plural(r.hit_count, ' hit', ' hits'), bots: r.bots }))} />
            </div>
          </div>
          <Link className="btn btn-small bot-open" to="../bot-visits">
            Open crawler visits <ArrowRight size={14} aria-hidden />
          </Link>
        </>
      )}
    </Card>
  );
}

function UrlRows({ rows }: { rows: { key: string; path: string; figure: string; bots?: string[] }[] }) {
  if (rows.length === 0) return <p className="muted small">None.</p>;
  return (
    <ul className="bot-url-rows">
      {rows.map((r) => (
        <li key={r.key} title={r.key}>
          <span className="bot-url-path">{pathOf(r.path)}</span>
          <span className="bot-url-figure small muted">{r.figure}</span>
          {r.bots?.map((b) => <Badge key={b}>{b}</Badge>)}
        </li>
      ))}
    </ul>
  );
}
