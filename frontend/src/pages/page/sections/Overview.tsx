import { ExternalLink } from 'lucide-react';
import { openExternal } from '../../../bridge';
import { Badge, statusTone } from '../../../components/Badge';
import { StatCard, StatGrid } from '../../../components/Card';
import { countBySeverity } from '../../../components/findings';
import { numberOf, textOf } from '../fields';
import type { PageView } from '../sections';
import { Facts } from './FindingList';
import { formatResponse } from '../../monitoring/format';

export function OverviewSection({ view }: { view: PageView }) {
  const p = view.page;
  const status = numberOf(p, 'status_code');
  const seo = countBySeverity(p.seo_verification_errors);
  return (
    <div className="stack">
      <StatGrid>
        <StatCard label="Status" value={status ? <Badge tone={statusTone(status)}>{status}</Badge> : '—'} />
        <StatCard label="Response time" value={formatResponse(numberOf(p, 'response_time_ms'), status > 0)} />
        <StatCard label="Words" value={numberOf(p, 'word_count').toLocaleString()} />
        <StatCard label="Errors" value={seo.error} tone={seo.error ? 'bad' : 'good'} />
        <StatCard label="Warnings" value={seo.warning} tone={seo.warning ? 'warn' : 'good'} />
        <StatCard label="Security grade" value={textOf(p, 'security_grade') || '—'} />
      </StatGrid>
      <Facts
        rows={[
          ['Address', (
            <button type="button" className="link-button" onClick={() => openExternal(p.URL)}>
              {p.URL} <ExternalLink size={12} aria-hidden />
            </button>
          )],
          ['Title', p.Title],
          ['Description', p.Description],
          ['Canonical', textOf(p, 'canonical_url')],
          ['H1 headings', numberOf(p, 'h1_count')],
          ['Images', numberOf(p, 'image_count')],
          ['Internal links', numberOf(p, 'internal_links_count')],
          ['External links', numberOf(p, 'external_links_count')],
          ['X-Robots-Tag', textOf(p, 'x_robots_tag')],
          ['Content hash', textOf(p, 'content_hash') && <code>{textOf(p, 'content_hash')}</code>],
          ['In sitemaps', view.inSitemap ? view.sitemapSources.join(', ') : 'Not listed in any stored sitemap'],
        ]}
      />
    </div>
  );
}
