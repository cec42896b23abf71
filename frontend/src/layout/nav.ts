import type { Property } from '../bridge/types';
import { propertyPages, sections, type PropertyPage, type Section } from '../pages/registry';

export interface NavEntry {
  label: string;
  to: string;
  page: PropertyPage;
}

export interface NavSection {
  title: Section;
  entries: NavEntry[];
}

// The sidebar for one property: entries whose condition holds, sections
// with no shown entry left out.
export function sidebarSections(property: Property): NavSection[] {
  const base = `/property/${property.id}`;
  return sections
    .map((title) => ({
      title,
      entries: propertyPages
        .filter((p) => p.section === title && (!p.show || p.show(property)))
        .map((p) => ({ label: p.label, to: p.path ? `${base}/${p.path}` : base, page: p })),
    }))
    .filter((s) => s.entries.length > 0);
}

// The part of a path after "/property/<id>", e.g. "/results" or "".
function propertyRest(pathname: string, propertyID: number): string | null {
  const base = `/property/${propertyID}`;
  if (pathname === base || pathname === `${base}/`) return '';
  if (pathname.startsWith(`${base}/`)) return pathname.slice(base.length);
  return null;
}

// Whether a sidebar entry is the current page. The dashboard is active only
// on the property path itself; Webpages also on the page viewer.
export function isActive(entry: NavEntry, pathname: string, propertyID: number): boolean {
  const rest = propertyRest(pathname, propertyID);
  if (entry.page.path === 'results' && (pathname.startsWith('/page/') || (rest ?? '').startsWith('/page/'))) return true;
  if (rest === null) return false;
  if (entry.page.path === '') return rest === '';
  return rest === `/${entry.page.path}` || rest.startsWith(`/${entry.page.path}/`);
}

// The last breadcrumb item for a path under "/property/<id>/".
export function headerTitle(pathname: string): string {
  const m = /^\/property\/[^/]+\/([^/]+)/.exec(pathname);
  const segment = m ? m[1] : '';
  if (segment === 'page') return 'Webpages';
  if (segment === '') return 'Dashboard';
  return propertyPages.find((p) => p.path === segment)?.label ?? 'Dashboard';
}
