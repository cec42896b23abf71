// The page's PageSpeed panel: the four Lighthouse scores, the field data of
// the address (Core Web Vitals at the 75th percentile, rated good, needs
// improvement or poor) and the lab figures, for the mobile or the desktop
// strategy. A run is answered from the 24-hour cache when it can be;
// "Refresh" always asks PageSpeed Insights anew.
import { formatTime } from '../../monitoring/format';
import { useEffect, useState } from 'react';
import { Gauge, RefreshCw } from 'lucide-react';
import { RunPageSpeed, RunPageSpeedRefresh, type PageSpeedResult } from '../../../bridge/analytics';
import { ErrorText } from '../../../components/ErrorText';
import { errorMessage } from '../../../components/errors';
import { assessmentRating, fmtMs, rate, scoreRating, type Rating } from '../../analytics/analyticsView';
import type { PageView } from '../sections';
import '../../analytics/analytics.css';

type Strategy = 'mobile' | 'desktop';
const ratingText: Record<Rating, string> = { good: 'Good', warn: 'Needs improvement', bad: 'Poor' };

function Score({ label, score }: { label: string; score: number }) {
  const r = scoreRating(score);
  return (
    <div className={`ps-score rating-${r}`} aria-label={`${label} ${Math.round(score * 100)}`}>
      <span className="ps-score-value">{Math.round(score * 100)}</span>
      <span className="muted">{label}</span>
    </div>
  );
}

function Metric({ label, value, rating }: { label: string; value: string; rating?: Rating }) {
  return (
    <div className={`ps-metric ${rating ? `rating-${rating}` : ''}`} title={rating ? ratingText[rating] : undefined}>
      <dt>{label}</dt>
      <dd>{value || '—'}{rating && <span className="sr-only"> ({ratingText[rating]})</span>}</dd>
    </div>
  );
}

function Result({ r }: { r: PageSpeedResult }) {
  const field: { label: string; value: string; rating: Rating }[] = [];
  if (r.crux_lcp_ms) field.push({ label: 'Largest Contentful Paint', value: fmtMs(r.crux_lcp_ms), rating: rate('lcp', r.crux_lcp_ms) });
  if (r.crux_inp_ms) field.push({ label: 'Interaction to Next Paint', value: fmtMs(r.crux_inp_ms), rating: rate('inp', r.crux_inp_ms) });
  if (r.crux_cls !== undefined && (r.crux_lcp_ms || r.crux_cls))
    field.push({ label: 'Cumulative Layout Shift', value: (r.crux_cls ?? 0).toFixed(2), rating: rate('cls', r.crux_cls ?? 0) });
  if (r.crux_fcp_ms) field.push({ label: 'First Contentful Paint', value: fmtMs(r.crux_fcp_ms), rating: rate('fcp', r.crux_fcp_ms) });
  if (r.crux_ttfb_ms) field.push({ label: 'Time to First Byte', value: fmtMs(r.crux_ttfb_ms), rating: rate('ttfb', r.crux_ttfb_ms) });
  const verdict = r.core_web_vitals_assessment ? assessmentRating(r.core_web_vitals_assessment) : undefined;
  return (
    <div className="stack">
      {r.runtime_error && <ErrorText lead="Lighthouse reported: ">{r.runtime_error}</ErrorText>}
      <div className="ps-scores">
        <Score label="Performance" score={r.performance} />
        <Score label="Accessibility" score={r.accessibility} />
        <Score label="Best practices" score={r.best_practices} />
        <Score label="SEO" score={r.seo} />
      </div>
      <h3 className="section-title">
        Core Web Vitals (field data){' '}
        {verdict && <span className={`rating-${verdict}`}>· {ratingText[verdict]}</span>}
      </h3>
      {field.length === 0 ? (
        <p className="muted">Chrome users have not reported enough visits to this address for field data.</p>
      ) : (
        <dl className="ps-metrics" aria-label="Field data">
          {field.map((m) => <Metric key={m.label} {...m} />)}
        </dl>
      )}
      <h3 className="section-title">Lab figures</h3>
      <dl className="ps-metrics" aria-label="Lab figures">
        <Metric label="First Contentful Paint" value={r.fcp} />
        <Metric label="Largest Contentful Paint" value={r.lcp} />
        <Metric label="Speed Index" value={r.speed_index} />
        <Metric label="Total Blocking Time" value={r.tbt} />
        <Metric label="Cumulative Layout Shift" value={r.cls} />
      </dl>
      {r.fetch_time && <p className="muted">Measured {formatTime(r.fetch_time)}.</p>}
    </div>
  );
}

export function PageSpeedSection({ view }: { view: PageView }) {
  const url = view.page.URL;
  const [strategy, setStrategy] = useState<Strategy>('mobile');
  const [results, setResults] = useState<Partial<Record<Strategy, PageSpeedResult>>>({});
  const [running, setRunning] = useState(false);
  const [asked, setAsked] = useState(false);
  const [error, setError] = useState('');

  const run = async (s: Strategy, fresh: boolean) => {
    setRunning(true);
    setError('');
    setAsked(true);
    try {
      const r = await (fresh ? RunPageSpeedRefresh(url, s) : RunPageSpeed(url, s));
      setResults((all) => ({ ...all, [s]: r }));
    } catch (e) {
      setError(errorMessage(e, 'PageSpeed run failed'));
    } finally {
      setRunning(false);
    }
  };
  useEffect(() => {
    setResults({});
    setAsked(false);
    setError('');
  }, [url]);

  const shown = results[strategy];
  const choose = (s: Strategy) => {
    setStrategy(s);
    if (asked && !results[s]) void run(s, false);
  };
  return (
    <div className="stack">
      <div className="ps-head">
        <div className="segmented" role="group" aria-label="Strategy">
          {(['mobile', 'desktop'] as const).map((s) => (
            <button key={s} type="button" aria-pressed={strategy === s} onClick={() => choose(s)}>
              {s === 'mobile' ? 'Mobile' : 'Desktop'}
            </button>
          ))}
        </div>
        {!shown ? (
          <button type="button" className="btn btn-small" disabled={running} onClick={() => void run(strategy, false)}>
            <Gauge size={14} aria-hidden /> {running ? 'Running… (up to 2 minutes)' : 'Run PageSpeed'}
          </button>
        ) : (
          <button type="button" className="btn btn-small" disabled={running} onClick={() => void run(strategy, true)}>
            <RefreshCw size={14} className={running ? 'spin' : ''} aria-hidden /> {running ? 'Running…' : 'Refresh'}
          </button>
        )}
      </div>
      {error && <ErrorText>{error}</ErrorText>}
      {shown ? (
        <Result r={shown} />
      ) : (
        !running && <p className="muted">Run PageSpeed Insights for this address; results are kept for 24 hours.</p>
      )}
    </div>
  );
}
