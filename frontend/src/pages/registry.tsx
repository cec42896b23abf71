// Every page inside a property, in sidebar order: one entry per page. A page
// not built yet shows its header and a "not available yet" body; to build it,
// replace its `element` with the page component (lazy-loaded for heavy ones),
// e.g. element: lazyPage(() => import('./graph/SiteGraph')) from components/lazyPage
// (the module's default export is the page). Inside a
// page, useProperty() (layout/propertyContext) gives the shown property, or
// null when it could not be read. Help articles are listed in components/help.
import type { ReactNode } from 'react';
import {
  Activity,
  Bot,
  Braces,
  ChartLine,
  ClipboardList,
  FileText,
  GitCompare,
  LayoutDashboard,
  LayoutTemplate,
  Link2,
  ListChecks,
  Map as MapIcon,
  MessageSquare,
  Network,
  ScanSearch,
  ScrollText,
  Search,
  SearchCheck,
  Settings,
  ShieldCheck,
  Split,
  Tags,
  Users,
  type LucideIcon,
} from 'lucide-react';
import type { Property } from '../bridge/types';
import { lazyPage } from '../components/lazyPage';
import { Reports } from './reports/Reports';
import SchemaCoverage from './schema/SchemaCoverage';

export type Section = 'Overview' | 'SEO & content' | 'Crawl data' | 'Integrations' | 'Settings';
export const sections: Section[] = ['Overview', 'SEO & content', 'Crawl data', 'Integrations', 'Settings'];

export interface PropertyPage {
  path: string; // after "/property/:id/"; "" is the dashboard
  label: string; // sidebar label, also the header title
  icon: LucideIcon;
  section: Section;
  show?: (p: Property) => boolean;
  element: ReactNode;
}

export const hasSearchConsole = (p: Property) => p.gsc_site_url.Valid;
export const hasAnalytics = (p: Property) => p.ga_property_id.Valid;
const hasSearchConsoleOrAddress = (p: Property) => p.gsc_site_url.Valid || p.url !== '';

export const propertyPages: PropertyPage[] = [
  { path: '', label: 'Dashboard', icon: LayoutDashboard, section: 'Overview',
    element: lazyPage(() => import('./dashboard/Dashboard')) },
  { path: 'results', label: 'Webpages', icon: FileText, section: 'Overview',
    element: lazyPage(() => import('./results/Webpages')) },
  { path: 'plan', label: 'Action plan', icon: ListChecks, section: 'Overview',
    element: lazyPage(() => import('./plan/ActionPlan')) },
  { path: 'chat', label: 'Chat', icon: MessageSquare, section: 'Overview',
    element: lazyPage(() => import('./chat/Chat')) },

  { path: 'verifications', label: 'Verifications', icon: ShieldCheck, section: 'SEO & content',
    element: lazyPage(() => import('./verifications/Verifications')) },
  { path: 'reports', label: 'Reports', icon: ClipboardList, section: 'SEO & content',
    element: <Reports /> },
  { path: 'indexation', label: 'Indexation', icon: ScanSearch, section: 'SEO & content', show: hasSearchConsoleOrAddress,
    element: lazyPage(() => import('./indexation/Indexation')) },
  { path: 'templates', label: 'Templates', icon: LayoutTemplate, section: 'SEO & content',
    element: lazyPage(() => import('./templates/Templates')) },
  { path: 'linking', label: 'Internal linking', icon: Link2, section: 'SEO & content',
    element: lazyPage(() => import('./linking/InternalLinking')) },
  { path: 'fanouts', label: 'Query fan-outs', icon: Split, section: 'SEO & content',
    element: lazyPage(() => import('./fanouts/FanOuts')) },
  { path: 'schema', label: 'Schema & SERP', icon: Braces, section: 'SEO & content',
    element: <SchemaCoverage /> },
  { path: 'monitoring', label: 'Monitoring', icon: Activity, section: 'SEO & content', show: hasSearchConsoleOrAddress,
    element: lazyPage(() => import('./monitoring/Monitoring')) },
  { path: 'entities', label: 'Entities', icon: Tags, section: 'SEO & content',
    element: lazyPage(() => import('./entities/Entities')) },
  { path: 'competitors', label: 'Competitors', icon: Users, section: 'SEO & content',
    element: lazyPage(() => import('./competitors/Competitors')) },

  { path: 'graph', label: 'Site Graph', icon: Network, section: 'Crawl data',
    element: lazyPage(() => import('./graph/SiteGraph')) },
  { path: 'compare', label: 'Compare crawls', icon: GitCompare, section: 'Crawl data',
    element: lazyPage(() => import('./compare/CompareCrawls')) },
  { path: 'sitemaps', label: 'Sitemaps', icon: MapIcon, section: 'Crawl data',
    element: lazyPage(() => import('./sitemaps/Sitemaps')) },
  { path: 'robots', label: 'robots.txt', icon: Bot, section: 'Crawl data',
    element: lazyPage(() => import('./robots/RobotsTxt')) },
  // Reached from the robots.txt page's crawler cards, not from the sidebar.
  { path: 'bot-visits', label: 'Crawler visits', icon: Bot, section: 'Crawl data', show: () => false,
    element: lazyPage(() => import('./botvisits/BotVisits')) },
  { path: 'llm-txt', label: 'llms.txt', icon: ScrollText, section: 'Crawl data',
    element: lazyPage(() => import('./llms/LlmsTxt')) },
  { path: 'in-search', label: 'In Search', icon: Search, section: 'Crawl data',
    element: lazyPage(() => import('./insearch/InSearch')) },

  { path: 'search-console', label: 'Search Console', icon: SearchCheck, section: 'Integrations', show: hasSearchConsole,
    element: lazyPage(() => import('./searchconsole/SearchConsole')) },
  { path: 'analytics', label: 'Analytics', icon: ChartLine, section: 'Integrations', show: hasAnalytics,
    element: lazyPage(() => import('./analytics/Analytics')) },

  { path: 'settings', label: 'Settings', icon: Settings, section: 'Settings',
    element: lazyPage(() => import('./settings/PropertySettings')) },
];

// The page viewer is reached from the Webpages list, not from the sidebar.
export const pageViewer = {
  element: lazyPage(() => import('./page/PageViewer')),
};
