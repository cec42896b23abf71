// The redirect checker: where each pasted address ends after every redirect,
// with which status, and whether that is the expected target.
import { useId, useMemo, useState } from 'react';
import { ExternalLink, Loader2 } from 'lucide-react';
import { CheckRedirectList, CheckRedirectListWithExpected } from '../../bridge/api';
import { openExternal } from '../../bridge';
import type { RedirectCheckResult } from '../../bridge/types';
import { Badge } from '../../components/Badge';
import { Card } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { redirectRequest, statusBadgeTone } from './redirectCheck';

const dash = <span className="dim">—</span>;

function statusCell(r: RedirectCheckResult) {
  if (r.error) return <span className="error-text">{r.error}</span>;
  const tone = statusBadgeTone(r.status_code);
  return tone ? <Badge tone={tone}>{r.status_code}</Badge> : null;
}

function matchCell(r: RedirectCheckResult) {
  if (!r.expected_final_url) return dash;
  return r.match ? (
    <span className="match-yes" aria-label="Matches">✓</span>
  ) : (
    <span className="match-no" aria-label="Does not match">✗</span>
  );
}

const openColumn: Column<RedirectCheckResult> = {
  key: 'open',
  header: '',
  width: '40px',
  sortable: false,
  value: () => '',
  render: (r) => {
    const target = r.final_url || r.url;
    return (
      <button
        type="button"
        className="icon-button"
        aria-label={`Open ${target} in the browser`}
        onClick={() => openExternal(target).catch(() => {})}
      >
        <ExternalLink size={14} />
      </button>
    );
  },
};

function columnsFor(withExpected: boolean): Column<RedirectCheckResult>[] {
  const cols: Column<RedirectCheckResult>[] = [
    { key: 'url', header: 'URL', render: (r) => <span className="report-url-text">{r.url}</span> },
    { key: 'status_code', header: 'Status', width: '110px', value: (r) => r.error || r.status_code || null,
      render: statusCell },
    { key: 'final_url', header: 'Final URL',
      render: (r) => (r.final_url ? <span className="report-url-text">{r.final_url}</span> : dash) },
  ];
  if (withExpected)
    cols.push(
      { key: 'expected_final_url', header: 'Expected target',
        render: (r) => (r.expected_final_url ? <span className="report-url-text">{r.expected_final_url}</span> : dash) },
      { key: 'match', header: 'Match?', width: '80px', align: 'center',
        value: (r) => (r.expected_final_url ? (r.match ? 'yes' : 'no') : null), render: matchCell },
    );
  cols.push(openColumn);
  return cols;
}

// A box of pasted lines, one address a line.
function LinesBox({ id, label, value, onChange, placeholder, note }: {
  id: string;
  label: string;
  value: string;
  onChange: (v: string) => void;
  placeholder: string;
  note?: string;
}) {
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>{label}</label>
      <textarea
        id={id}
        className="redirect-textarea"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        rows={8}
        spellCheck={false}
        placeholder={placeholder}
        aria-describedby={note ? `${id}-note` : undefined}
      />
      {note && <span id={`${id}-note`} className="muted small">{note}</span>}
    </div>
  );
}

export function RedirectChecker() {
  const id = useId();
  const [urlsText, setUrlsText] = useState('');
  const [expectedText, setExpectedText] = useState('');
  const [rows, setRows] = useState<RedirectCheckResult[] | null>(null);
  const [busy, setBusy] = useState(false);

  const withExpected = useMemo(() => (rows ?? []).some((r) => r.expected_final_url !== ''), [rows]);
  const columns = useMemo(() => columnsFor(withExpected), [withExpected]);

  const check = async () => {
    const req = redirectRequest(urlsText, expectedText);
    if (req.kind === 'none') return;
    setBusy(true);
    try {
      setRows(req.kind === 'plain' ? await CheckRedirectList(req.urls) : await CheckRedirectListWithExpected(req.items));
    } catch (e) {
      console.error('redirect check', e);
      setRows(null);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card title="Check more URLs">
      <div className="stack">
        <p className="muted">
          Paste URLs (one per line). We fetch each and show status code and final URL after redirects. Useful for
          migration verification. Max 200 URLs.
        </p>
        <div className="redirect-inputs">
          <LinesBox id={`${id}-urls`} label="URLs to check" value={urlsText} onChange={setUrlsText}
            placeholder={'https://example.com/old-page\nhttps://example.com/another'} />
          <LinesBox id={`${id}-expected`} label="Expected redirect URL" value={expectedText} onChange={setExpectedText}
            placeholder={'https://example.com/new-page\nhttps://example.com/another-new'}
            note='Optional. If provided, we show "Match?" (final URL vs expected).' />
        </div>
        <div>
          <button
            type="button"
            className="btn btn-primary"
            disabled={busy || urlsText.trim() === ''}
            onClick={() => void check()}
          >
            {busy && <Loader2 size={14} className="spin" aria-hidden />}
            Check redirects
          </button>
        </div>
        {rows && (
          <>
            <p className="redirect-count">{rows.length} result(s)</p>
            <DataTable
              rows={rows}
              columns={columns}
              rowKey={(r, i) => `${i}|${r.url}`}
              filterPlaceholder="Filter results…"
            />
          </>
        )}
      </div>
    </Card>
  );
}
