// The Reports page: one tab per site-wide report over the crawled pages.
// Reports not built into this version yet show a "not available yet" body.
import type { ReactNode } from 'react';
import { useState } from 'react';
import * as Tabs from '@radix-ui/react-tabs';
import { ClipboardList } from 'lucide-react';
import { DataFreshness } from '../../components/DataFreshness';
import { PageHeader } from '../../components/PageHeader';
import { help } from '../../components/help';
import { useProperty } from '../../layout/propertyContext';
import { HreflangView } from './HreflangView';
import { NearDuplicatesView } from './NearDuplicatesView';
import { RedirectChecker } from './RedirectChecker';
import { SiteStructure } from './SiteStructure';
import { BrokenLinksView, DuplicatesView, OrphanPagesView, StoredRedirectsView } from './StoredPageReports';
import { UnlinkedMentionsView } from './UnlinkedMentions';
import './reports.css';

interface ReportTab {
  key: string;
  label: string;
  render: (propertyID: number, propertyURL: string) => ReactNode;
}

export const reportTabs: ReportTab[] = [
  { key: 'broken', label: 'Broken links', render: (id) => <BrokenLinksView propertyID={id} /> },
  {
    key: 'redirects',
    label: 'Redirects',
    render: (id) => (
      <div className="stack">
        <StoredRedirectsView propertyID={id} />
        <RedirectChecker />
      </div>
    ),
  },
  { key: 'duplicates', label: 'Duplicates', render: (id) => <DuplicatesView propertyID={id} /> },
  { key: 'orphans', label: 'Orphan pages', render: (id) => <OrphanPagesView propertyID={id} /> },
  { key: 'unlinked', label: 'Unlinked mentions', render: (id, url) => <UnlinkedMentionsView propertyID={id} homeURL={url} /> },
  { key: 'near-duplicates', label: 'Near-duplicates', render: (id) => <NearDuplicatesView propertyID={id} /> },
  { key: 'hreflang', label: 'Hreflang', render: (id) => <HreflangView propertyID={id} /> },
  { key: 'structure', label: 'Site structure', render: (id) => <SiteStructure propertyID={id} /> },
];

export function Reports() {
  const property = useProperty();
  const [tab, setTab] = useState(reportTabs[0].key);
  return (
    <div className="page">
      <PageHeader
        icon={ClipboardList}
        title="Reports"
        description="Broken links, redirects, duplicates, orphans, unlinked mentions, near-duplicates and hreflang."
        help={help.reports}
      />
      {property && <DataFreshness propertyID={property.id} />}
      <Tabs.Root value={tab} onValueChange={setTab} className="report-tabs">
        <Tabs.List className="report-tab-list" aria-label="Reports">
          {reportTabs.map((t) => (
            <Tabs.Trigger key={t.key} value={t.key} className="report-tab">
              {t.label}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        {reportTabs.map((t) => (
          <Tabs.Content key={t.key} value={t.key} className="report-tab-body">
            {property && t.render(property.id, property.url)}
          </Tabs.Content>
        ))}
      </Tabs.Root>
    </div>
  );
}
