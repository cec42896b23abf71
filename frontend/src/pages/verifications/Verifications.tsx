// Verifications: the pages with SEO, security or accessibility findings of
// a chosen severity (and, for SEO, category), each page with the findings
// that matched.
import { useCallback, useState } from 'react';
import { Link } from 'react-router-dom';
import * as Tabs from '@radix-ui/react-tabs';
import { ShieldCheck } from 'lucide-react';
import {
  ListResultsWithAccessibilityVerificationErrorsForProperty,
  ListResultsWithSEOVerificationErrorsForProperty,
  ListResultsWithSecurityVerificationErrorsForProperty,
} from '../../bridge/api';
import type { PaginatedResults, Result, VerificationIssue } from '../../bridge/types';
import { Badge, statusTone } from '../../components/Badge';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { ExportButton } from '../../components/ExportButton';
import { allPages, csvText } from '../../components/exportFile';
import { SaveVerificationsCSV } from '../../bridge/exports';
import { Pager } from '../../components/Pager';
import { Skeleton } from '../../components/Skeleton';
import { categoryLabel, categoryLabels, severityLabel, severityTone } from '../../components/findings';
import { help } from '../../components/help';
import { IssueButton, useIssueFiling } from '../../components/issues/IssueDialog';
import { pageFindingsDraft } from '../../components/issues/issueText';
import { pageViewerPath } from '../../components/pageLinks';
import { usePaged } from '../../components/usePaged';
import { useExportFileName, useProperty } from '../../layout/propertyContext';
import './verifications.css';

export type Kind = 'seo' | 'security' | 'accessibility';

export const kinds: { key: Kind; label: string }[] = [
  { key: 'seo', label: 'SEO' },
  { key: 'security', label: 'Security' },
  { key: 'accessibility', label: 'Accessibility' },
];

// The severity words the lists know.
export const severities = [
  { word: 'error', label: 'Errors' },
  { word: 'warning', label: 'Warnings' },
  { word: 'info', label: 'Info' },
  { word: 'improvements', label: 'Improvements' },
  { word: 'all', label: 'All' },
];

const limit = 50;

export function issuesOfKind(r: Result, kind: Kind): VerificationIssue[] {
  if (kind === 'security') return r.security_verification_errors;
  if (kind === 'accessibility') return r.accessibility_verification_errors;
  return r.seo_verification_errors;
}

export function listFor(kind: Kind, id: number, page: number, category: string, severity: string, size = limit): Promise<PaginatedResults> {
  if (kind === 'security') return ListResultsWithSecurityVerificationErrorsForProperty(id, page, size, severity);
  if (kind === 'accessibility') return ListResultsWithAccessibilityVerificationErrorsForProperty(id, page, size, severity);
  return ListResultsWithSEOVerificationErrorsForProperty(id, page, size, category, severity);
}

// The CSV of every page the list holds with the filters shown, in the
// table's columns: the page (title, else address) and its address, the
// status, and the findings one after another.
export function verificationsCSV(rows: Result[], kind: Kind): string {
  return csvText(
    ['Page', 'URL', 'Status', 'Findings'],
    rows.map((r) => [
      r.Title || r.URL,
      r.URL,
      typeof r.status_code === 'number' && r.status_code ? r.status_code : '',
      issuesOfKind(r, kind)
        .map((i) => `${severityLabel(i.severity)}: ${kind === 'seo' ? categoryLabel(i.category) + ': ' : ''}${i.message}`)
        .join('; '),
    ]),
  );
}

export default function Verifications() {
  const property = useProperty();
  const id = property?.id ?? 0;
  const fileName = useExportFileName(id);
  const [kind, setKind] = useState<Kind>('seo');
  const [category, setCategory] = useState('');
  const [severity, setSeverity] = useState('error');
  const cat = kind === 'seo' ? category : '';
  const load = useCallback((page: number) => listFor(kind, id, page, cat, severity), [kind, id, cat, severity]);
  const list = usePaged(load, `${id}|${kind}|${cat}|${severity}`, 'Failed to load findings');
  const rows = list.data?.results ?? [];
  const filing = useIssueFiling(id);
  const canFile = (filing.trackers?.length ?? 0) > 0;
  const kindLabel = kinds.find((k) => k.key === kind)?.label ?? 'SEO';

  return (
    <div className="page">
      <PageHeader
        icon={ShieldCheck}
        title="Verifications"
        description="SEO, security and accessibility findings by page."
        help={help.verifications}
        actions={
          <ExportButton
            label="Export CSV"
            disabled={!id || !list.data?.total}
            run={async () => {
              const all = await allPages(async (page, size) => {
                const got = await listFor(kind, id, page, cat, severity, size);
                return { rows: got.results ?? [], total: got.total };
              });
              return SaveVerificationsCSV(fileName(`verifications-${kind}`, 'csv'), verificationsCSV(all, kind));
            }}
          />
        }
      />
      <Tabs.Root value={kind} onValueChange={(v) => setKind(v as Kind)} className="report-tabs">
        <Tabs.List className="report-tab-list" aria-label="Finding kinds">
          {kinds.map((k) => (
            <Tabs.Trigger key={k.key} value={k.key} className="report-tab">{k.label}</Tabs.Trigger>
          ))}
        </Tabs.List>
      </Tabs.Root>
      <div className="verification-filters">
        {kind === 'seo' && (
          <label className="verification-category">
            <span className="muted small">Category</span>
            <select value={category} onChange={(e) => setCategory(e.target.value)} aria-label="Category">
              <option value="">All categories</option>
              {Object.entries(categoryLabels).map(([key, label]) => (
                <option key={key} value={key}>{label}</option>
              ))}
            </select>
          </label>
        )}
        <div className="segmented" role="group" aria-label="Severity">
          {severities.map((s) => (
            <button key={s.word} type="button" className={severity === s.word ? 'active' : ''} aria-pressed={severity === s.word} onClick={() => setSeverity(s.word)}>
              {s.label}
            </button>
          ))}
        </div>
        <span className="muted small verification-total">
          {list.data ? `${list.data.total.toLocaleString()} page${list.data.total === 1 ? '' : 's'}` : ''}
        </span>
      </div>
      {list.error && <ErrorText lead="Failed to load findings: ">{list.error}</ErrorText>}
      {list.loading && !list.data ? (
        <Skeleton lines={8} />
      ) : rows.length === 0 && !list.error ? (
        <EmptyState icon={ShieldCheck} title="No pages to show" dashed>
          No stored page has {kind === 'seo' && category ? `${categoryLabel(category)} ` : ''}findings of this severity.
        </EmptyState>
      ) : (
        <>
          <div className="table-scroll">
            <table className="verification-table">
              <thead>
                <tr><th>Page</th><th>Status</th><th>Findings</th>{canFile && <th><span className="sr-only">Issue</span></th>}</tr>
              </thead>
              <tbody>
                {rows.map((r) => (
                  <tr key={r.ID}>
                    <td className="verification-page">
                      <Link to={pageViewerPath(id, r.ID)}>{r.Title || r.URL}</Link>
                      {r.Title && <div className="muted small wrap">{r.URL}</div>}
                    </td>
                    <td>{typeof r.status_code === 'number' && r.status_code ? <Badge tone={statusTone(r.status_code)}>{r.status_code}</Badge> : '—'}</td>
                    <td>
                      <ul className="verification-findings">
                        {issuesOfKind(r, kind).map((i, n) => (
                          <li key={n}>
                            <Badge tone={severityTone(i.severity)}>{severityLabel(i.severity)}</Badge>
                            {kind === 'seo' && <span className="muted small">{categoryLabel(i.category)}</span>}
                            <span>{i.message}</span>
                          </li>
                        ))}
                      </ul>
                    </td>
                    {canFile && (
                      <td className="verification-issue">
                        <IssueButton filing={filing} small draft={() => pageFindingsDraft(r, kindLabel, issuesOfKind(r, kind), kind === 'seo')} />
                      </td>
                    )}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <Pager page={list.page} limit={limit} total={list.data?.total ?? 0} shown={rows.length} onPage={list.setPage} />
        </>
      )}
      {filing.dialog}
    </div>
  );
}
