// The robots.txt page: the file as the site serves it, a tester that asks
// the back end whether an address may be fetched by a chosen crawler, and
// the crawled pages that the file disallows.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { Bot, ChevronLeft, ChevronRight, RefreshCw } from 'lucide-react';
import {
  GetPropertyCrawlConfig,
  GetPropertyRobotsTxt,
  ListResultsWithSEOVerificationErrorsForProperty,
  TestRobotsURL,
} from '../../bridge/api';
import type { PaginatedResults, Property, RobotsTestResult } from '../../bridge/types';
import { Badge } from '../../components/Badge';
import { Card } from '../../components/Card';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { help } from '../../components/help';
import { useProperty } from '../../layout/propertyContext';
import { AIBotAccessCard, LiveBotVisitsCard } from './BotCards';
import { agentOptions, crawlOptionLabel, pathOf, testedAgent, type AgentChoice } from './agents';
import './robots.css';

const PAGE_SIZE = 25;

type Verdict = { result: RobotsTestResult } | { error: string };

function Tester({ property, crawlAgent, agent, address, setAddress, onTest, verdict, testing, quick }: {
  property: Property;
  crawlAgent: string;
  agent: AgentSelection;
  address: string;
  setAddress: (v: string) => void;
  onTest: (address: string) => void;
  verdict: Verdict | null;
  testing: boolean;
  quick: string[];
}) {
  return (
    <Card title="Robots.txt tester">
      <p className="muted">Check if a URL is allowed or blocked for a specific crawler user agent.</p>
      <form
        className="robots-tester"
        onSubmit={(e: FormEvent) => {
          e.preventDefault();
          onTest(address);
        }}
      >
        <label className="field robots-url">
          <span className="field-label">URL or path</span>
          <input type="text" value={address} placeholder={property.url.replace(/\/+$/, '') + '/page-path'}
            onChange={(e) => setAddress(e.target.value)} />
        </label>
        <AgentPicker crawlAgent={crawlAgent} agent={agent} />
        <div className="robots-submit">
          <button type="submit" className="btn btn-primary" disabled={testing}>Test URL</button>
        </div>
      </form>
      {quick.length > 0 && (
        <div className="robots-quick">
          <span className="muted small">Quick test:</span>
          {quick.map((u) => (
            <button key={u} type="button" className="btn btn-small" onClick={() => onTest(u)}>{pathOf(u)}</button>
          ))}
        </div>
      )}
      {verdict && <VerdictView verdict={verdict} />}
    </Card>
  );
}

interface AgentSelection {
  choice: AgentChoice;
  custom: string;
  set: (choice: AgentChoice, custom: string) => void;
}

function AgentPicker({ crawlAgent, agent: { choice, custom, set } }: { crawlAgent: string; agent: AgentSelection }) {
  return (
    <>
      <label className="field robots-agent">
        <span className="field-label">User agent</span>
        <select value={choice} onChange={(e) => set(e.target.value as AgentChoice, custom)}>
          {agentOptions.map((o) => (
            <option key={o.value} value={o.value} disabled={o.value === 'crawl' && crawlAgent.trim() === ''}>
              {o.value === 'crawl' ? crawlOptionLabel(crawlAgent) : o.label}
            </option>
          ))}
        </select>
      </label>
      {choice === 'custom' && (
        <label className="field robots-agent">
          <span className="field-label">Custom user agent</span>
          <input type="text" value={custom} onChange={(e) => set(choice, e.target.value)} />
        </label>
      )}
    </>
  );
}

function VerdictView({ verdict }: { verdict: Verdict }) {
  if ('error' in verdict) return <ErrorText>{verdict.error}</ErrorText>;
  const r = verdict.result;
  return (
    <div className={`robots-verdict ${r.allowed ? 'allowed' : 'blocked'}`} role="status">
      <div className="robots-verdict-head">
        <Badge tone={r.allowed ? 'good' : 'bad'}>{r.allowed ? 'Allowed' : 'Disallowed'}</Badge>
        <span className="robots-agent-text">{r.user_agent}</span>
      </div>
      <p>{r.message}</p>
      <div className="small">URL: {r.url}</div>
      {r.path && <div className="small">Path: {r.path}</div>}
      {r.matched_disallow && <div className="small">Rule: Disallow: {r.matched_disallow}</div>}
      {!r.has_robots_txt && (
        <p className="muted small">No robots.txt on this domain — all paths are treated as allowed.</p>
      )}
    </div>
  );
}

function FileCard({ text, error }: { text: string | null; error: string | null }) {
  return (
    <Card title="robots.txt">
      {error ? (
        <ErrorText lead="Failed to load robots.txt: ">{error}</ErrorText>
      ) : text === null ? (
        <Skeleton lines={6} />
      ) : text.trim() === '' ? (
        <p className="muted">No robots.txt file was found at the root of this domain.</p>
      ) : (
        <pre className="robots-file" data-testid="robots-file">{text}</pre>
      )}
    </Card>
  );
}

function DisallowedCard({ list, error, page, setPage, onTest }: {
  list: PaginatedResults | null;
  error: string | null;
  page: number;
  setPage: (p: number) => void;
  onTest: (address: string) => void;
}) {
  const pages = list ? Math.max(1, Math.ceil(list.total / PAGE_SIZE)) : 1;
  return (
    <Card title="URLs disallowed by robots.txt">
      <p className="muted">Pages crawled but disallowed for the active user agent.</p>
      {error && <ErrorText>{error}</ErrorText>}
      {!list && !error && <Skeleton lines={4} />}
      {list && list.results.length === 0 && (
        <p className="muted robots-empty">No URLs in the latest crawl were flagged as disallowed by robots.txt.</p>
      )}
      {list && list.results.length > 0 && (
        <>
          <ul className="robots-pages">
            {list.results.map((r) => (
              <li key={r.ID || r.URL}>
                <button type="button" className="robots-page" onClick={() => onTest(r.URL)} title="Test this URL">
                  <span className="robots-page-title">{r.Title || r.URL}</span>
                  <span className="muted small">{r.URL}</span>
                </button>
              </li>
            ))}
          </ul>
          <div className="robots-pager">
            <span className="muted small">Showing {list.results.length} of {list.total} URLs</span>
            <span className="robots-pager-buttons">
              <button type="button" className="icon-button" aria-label="Previous page" disabled={page <= 1}
                onClick={() => setPage(page - 1)}>
                <ChevronLeft size={16} />
              </button>
              <span className="small">Page {page} of {pages}</span>
              <button type="button" className="icon-button" aria-label="Next page" disabled={page >= pages}
                onClick={() => setPage(page + 1)}>
                <ChevronRight size={16} />
              </button>
            </span>
          </div>
        </>
      )}
    </Card>
  );
}

export function RobotsView({ property }: { property: Property }) {
  const [text, setText] = useState<string | null>(null);
  const [textError, setTextError] = useState<string | null>(null);
  const [crawlAgent, setCrawlAgent] = useState('');
  const [address, setAddress] = useState(property.url);
  const [choice, setChoice] = useState<AgentChoice>('googlebot');
  const [custom, setCustom] = useState('');
  const [verdict, setVerdict] = useState<Verdict | null>(null);
  const [testing, setTesting] = useState(false);
  const [page, setPage] = useState(1);
  const [list, setList] = useState<PaginatedResults | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [listLoad, setListLoad] = useState(0);

  const agent: AgentSelection = {
    choice,
    custom,
    set: (c, t) => {
      setChoice(c);
      setCustom(t);
    },
  };

  useEffect(() => {
    let live = true;
    GetPropertyRobotsTxt(property.id).then(
      (t) => live && setText(t),
      (e) => live && setTextError(errorMessage(e)),
    );
    GetPropertyCrawlConfig(property.id).then(
      (c) => live && setCrawlAgent(c?.user_agent ?? ''),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [property.id]);

  useEffect(() => {
    let live = true;
    setListError(null);
    ListResultsWithSEOVerificationErrorsForProperty(property.id, page, PAGE_SIZE, 'robots', 'warning').then(
      (l) => live && setList(l),
      (e) => live && setListError(errorMessage(e)),
    );
    return () => {
      live = false;
    };
  }, [property.id, page, listLoad]);

  const test = useCallback(
    async (target: string) => {
      const trimmed = target.trim();
      setAddress(target);
      if (trimmed === '') return;
      setTesting(true);
      try {
        setVerdict({ result: await TestRobotsURL(property.id, trimmed, testedAgent(choice, custom, crawlAgent)) });
      } catch (e) {
        setVerdict({ error: errorMessage(e, 'Test failed') });
      } finally {
        setTesting(false);
      }
    },
    [property.id, choice, custom, crawlAgent],
  );

  const refreshList = () => {
    setPage(1);
    setListLoad((n) => n + 1);
  };

  return (
    <div className="stack">
      <div className="bot-cards">
        <AIBotAccessCard propertyID={property.id} onTest={(a) => void test(a)} />
        <LiveBotVisitsCard propertyID={property.id} />
      </div>
      <Tester property={property} crawlAgent={crawlAgent} agent={agent} address={address} setAddress={setAddress}
        onTest={(a) => void test(a)} verdict={verdict} testing={testing}
        quick={(list?.results ?? []).slice(0, 4).map((r) => r.URL)} />
      <div className="robots-grid">
        <FileCard text={text} error={textError} />
        <DisallowedCard list={list} error={listError} page={page} setPage={setPage} onTest={(a) => void test(a)} />
      </div>
      <Card>
        <div className="robots-note">
          <p className="muted">
            Quorvatel does not block crawling based on robots.txt; it surfaces disallowed URLs so you can understand
            how bots see your site.
          </p>
          <button type="button" className="btn btn-small" onClick={refreshList}>
            <RefreshCw size={14} aria-hidden /> Refresh list
          </button>
        </div>
      </Card>
    </div>
  );
}

export default function RobotsTxt() {
  const property = useProperty();
  return (
    <div className="page">
      <PageHeader
        icon={Bot}
        title="robots.txt"
        description="View robots.txt, compare Googlebot vs AI crawlers, test URLs, and review disallowed pages."
        help={help.robots}
      />
      {property && <RobotsView property={property} />}
    </div>
  );
}
