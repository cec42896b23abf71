// The change alerts since the last crawl's baseline: one row per alert with
// its severity, and a link to the page viewer when the alert names a page.
import { Link } from 'react-router-dom';
import { AlertOctagon, AlertTriangle, CheckCircle2, Info } from 'lucide-react';
import type { ChangeAlert, ChangeAlertsReport } from '../../bridge/monitoring';
import { Badge, type Tone } from '../../components/Badge';
import { formatTime } from './format';
import './monitoring.css';

const tones: Record<string, Tone> = { critical: 'bad', warning: 'warn', info: 'info' };

function AlertIcon({ alert }: { alert: ChangeAlert }) {
  if (alert.category === 'ok') return <CheckCircle2 size={16} className="alert-icon tone-good" aria-hidden />;
  if (alert.severity === 'critical') return <AlertOctagon size={16} className="alert-icon tone-bad" aria-hidden />;
  if (alert.severity === 'warning') return <AlertTriangle size={16} className="alert-icon tone-warn" aria-hidden />;
  return <Info size={16} className="alert-icon tone-info" aria-hidden />;
}

export function ChangeAlertList({ report, propertyID }: { report: ChangeAlertsReport; propertyID: number }) {
  return (
    <div className="stack">
      <ul className="alert-list">
        {report.alerts.map((a, i) => (
          <li key={i} className={`alert-row alert-${a.severity}`}>
            <AlertIcon alert={a} />
            <div className="alert-text">
              <div className="alert-title">
                {a.title}{' '}
                {a.category !== 'ok' && a.category !== 'baseline' && (
                  <Badge tone={tones[a.severity] ?? 'neutral'}>{a.severity}</Badge>
                )}
              </div>
              <div className="alert-message">{a.message}</div>
              {a.url &&
                (a.result_id ? (
                  <Link className="alert-url" to={`/property/${propertyID}/page/${a.result_id}`}>
                    {a.url}
                  </Link>
                ) : (
                  <span className="alert-url dim">{a.url}</span>
                ))}
            </div>
          </li>
        ))}
      </ul>
      <p className="muted small">
        {report.baseline_at ? `Baseline from ${formatTime(report.baseline_at)} · ` : ''}Checked{' '}
        {formatTime(report.checked_at)}
      </p>
    </div>
  );
}
