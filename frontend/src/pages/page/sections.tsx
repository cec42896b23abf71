// The page viewer's sections, in display order. Each is a component of its
// own under sections/; a section whose data a page lacks is left out. Add a
// panel with one entry here.
import type { ReactNode } from 'react';
import type { Property, Result } from '../../bridge/types';
import { AnalyticsSection, hasAnalytics } from './sections/Analytics';
import { PageSpeedSection } from './sections/PageSpeed';
import { AccessibilitySection, hasAccessibility } from './sections/Accessibility';
import { EntitiesSection } from './sections/Entities';
import { ExtractionsSection, hasExtractions } from './sections/Extractions';
import { FindingsSection } from './sections/Findings';
import { HreflangSection, hasHreflang } from './sections/Hreflang';
import { LinksSection } from './sections/Links';
import { OnPageAssistantSection } from './sections/OnPageAssistant';
import { OverviewSection } from './sections/Overview';
import { RedirectsSection, hasRedirects } from './sections/Redirects';
import { SearchConsoleSection, hasSearchConsole } from './sections/SearchConsole';
import { SecuritySection } from './sections/Security';
import { SocialSection } from './sections/Social';
import { SourceSection, hasSource } from './sections/Source';
import { StructuredDataSection, hasStructuredData } from './sections/StructuredData';

// What every section is given.
export interface PageView {
  page: Result;
  propertyID: number;
  inSitemap: boolean;
  sitemapSources: string[];
  gscSite: string; // the property's Search Console site, "" when none is chosen
  property: Property | null; // null while it loads or when it cannot be read
}

export interface PageSection {
  key: string;
  title: string;
  show?: (v: PageView) => boolean;
  render: (v: PageView) => ReactNode;
}

export const pageSections: PageSection[] = [
  { key: 'overview', title: 'Overview', render: (v) => <OverviewSection view={v} /> },
  { key: 'findings', title: 'Findings', render: (v) => <FindingsSection view={v} /> },
  { key: 'search-console', title: 'Search Console', show: hasSearchConsole, render: (v) => <SearchConsoleSection view={v} /> },
  { key: 'security', title: 'Security', render: (v) => <SecuritySection view={v} /> },
  { key: 'redirects', title: 'Redirect chain', show: hasRedirects, render: (v) => <RedirectsSection view={v} /> },
  { key: 'structured-data', title: 'Structured data', show: hasStructuredData, render: (v) => <StructuredDataSection view={v} /> },
  { key: 'social', title: 'Open Graph & Twitter', render: (v) => <SocialSection view={v} /> },
  { key: 'hreflang', title: 'Hreflang', show: hasHreflang, render: (v) => <HreflangSection view={v} /> },
  { key: 'accessibility', title: 'Accessibility & mobile', show: hasAccessibility, render: (v) => <AccessibilitySection view={v} /> },
  { key: 'extractions', title: 'Custom extractions', show: hasExtractions, render: (v) => <ExtractionsSection view={v} /> },
  { key: 'pagespeed', title: 'PageSpeed', render: (v) => <PageSpeedSection view={v} /> },
  { key: 'analytics', title: 'Analytics', show: hasAnalytics, render: (v) => <AnalyticsSection view={v} /> },
  { key: 'links', title: 'Links', render: (v) => <LinksSection view={v} /> },
  { key: 'entities', title: 'Entities', render: (v) => <EntitiesSection view={v} /> },
  { key: 'onpage-assistant', title: 'On-page Assistant (AI)', render: (v) => <OnPageAssistantSection key={v.page.ID} view={v} /> },
  { key: 'source', title: 'Source', show: hasSource, render: (v) => <SourceSection view={v} /> },
];
