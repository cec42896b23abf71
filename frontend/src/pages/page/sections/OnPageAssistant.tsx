// The page viewer's on-page assistant: the AI's primary and supporting
// queries for the page, title and description candidates ready to copy, and
// internal links to other pages of the site. The answer is kept on the page
// until the next crawl stores it again, so "Refresh" shows the kept copy.
import { useState } from 'react';
import { Check, Copy, Sparkles } from 'lucide-react';
import { GetOnPageRecommendations, type OnPageRecommendations } from '../../../bridge/fanouts';
import { Badge } from '../../../components/Badge';
import { ErrorText } from '../../../components/ErrorText';
import { PageLink } from '../../../components/PageLink';
import { errorMessage } from '../../../components/errors';
import type { PageView } from '../sections';

function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      className="icon-button"
      title={copied ? 'Copied' : 'Copy'}
      aria-label={copied ? 'Copied' : `Copy “${text}”`}
      onClick={async () => {
        try {
          await navigator.clipboard.writeText(text);
          setCopied(true);
          setTimeout(() => setCopied(false), 1500);
        } catch (e) {
          console.error('copy', e);
        }
      }}
    >
      {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
    </button>
  );
}

function Candidates({ label, items }: { label: string; items: string[] }) {
  if (items.length === 0) return null;
  return (
    <div className="onpage-block">
      <div className="onpage-label">{label}</div>
      <ul className="onpage-candidates">
        {items.map((t, i) => (
          <li key={i}>
            <span className="onpage-candidate-text">{t}</span>
            <span className="onpage-length muted">{[...t].length} chars</span>
            <CopyButton text={t} />
          </li>
        ))}
      </ul>
    </div>
  );
}

export function OnPageAssistantSection({ view }: { view: PageView }) {
  const [recs, setRecs] = useState<OnPageRecommendations | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const generate = async () => {
    setBusy(true);
    setError(null);
    try {
      setRecs(await GetOnPageRecommendations(view.page.ID));
    } catch (e) {
      console.error('on-page recommendations', e);
      setError(errorMessage(e, 'Could not generate recommendations'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="stack onpage-assistant">
      <div>
        <button type="button" className="btn btn-small" onClick={() => void generate()} disabled={busy}>
          <Sparkles size={14} aria-hidden className={busy ? 'pulse' : ''} /> {busy ? 'Generating…' : recs ? 'Refresh' : 'Generate'}
        </button>
      </div>
      {error && <ErrorText lead="Could not generate recommendations: ">{error}</ErrorText>}
      {!recs ? (
        <p className="muted">
          Ask the AI which search query this page should target, for title and meta description candidates, and for
          internal links from other pages of the site.
        </p>
      ) : (
        <div className="onpage-result" data-testid="onpage-recommendations">
          <div className="onpage-block">
            <div className="onpage-label">Primary query</div>
            {recs.primary_query ? <Badge tone="info">{recs.primary_query}</Badge> : <span className="muted">None suggested</span>}
          </div>
          {recs.secondary_queries.length > 0 && (
            <div className="onpage-block">
              <div className="onpage-label">Secondary queries</div>
              <div className="onpage-chips">
                {recs.secondary_queries.map((q, i) => (
                  <Badge key={i}>{q}</Badge>
                ))}
              </div>
            </div>
          )}
          <Candidates label="Title candidates" items={recs.title_candidates} />
          <Candidates label="Description candidates" items={recs.description_candidates} />
          {recs.internal_links.length > 0 && (
            <div className="onpage-block">
              <div className="onpage-label">Internal link suggestions</div>
              <ul className="onpage-links">
                {recs.internal_links.map((l, i) => (
                  <li key={i}>
                    <span className="onpage-anchor">“{l.anchor_text}”</span>
                    <span aria-hidden>→</span>
                    <PageLink propertyID={view.propertyID} url={l.target_url} />
                    {l.reason && <div className="onpage-reason muted">{l.reason}</div>}
                  </li>
                ))}
              </ul>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
