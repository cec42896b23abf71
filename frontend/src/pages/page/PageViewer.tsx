// The page viewer: one stored page, section by section (see sections.tsx).
import { useEffect, useState } from 'react';
import { useLocation, useParams } from 'react-router-dom';
import { FileSearch } from 'lucide-react';
import { GetProperty, GetScrapeResult } from '../../bridge/api';
import type { Property, ScrapeResultWithPropertyID } from '../../bridge/types';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { help } from '../../components/help';
import { useProperty } from '../../layout/propertyContext';
import { IssueButton, useIssueFiling } from '../../components/issues/IssueDialog';
import { pageViewerDraft } from '../../components/issues/issueText';
import { pageSections, type PageView } from './sections';
import './page.css';

// The page id: ":pageId" inside a property, ":id" on "/page/:id".
export function usePageID(): string {
  const params = useParams();
  const { pathname } = useLocation();
  if (params.pageId) return params.pageId;
  return pathname.startsWith('/page/') ? (params.id ?? '') : '';
}

// The property's Search Console site, "" when none is chosen.
const siteOf = (p: Property) => (p.gsc_site_url.Valid ? p.gsc_site_url.String.trim() : '');

export default function PageViewer() {
  const pageID = usePageID();
  const [got, setGot] = useState<ScrapeResultWithPropertyID | null>(null);
  const [error, setError] = useState<string | null>(null);
  const filing = useIssueFiling(got?.property_id ?? 0);

  useEffect(() => {
    let live = true;
    setGot(null);
    setError(null);
    GetScrapeResult(pageID)
      .then((r) => live && setGot(r))
      .catch((e) => {
        console.error('page viewer', e);
        if (live) setError(errorMessage(e, 'Failed to load the page'));
      });
    return () => {
      live = false;
    };
  }, [pageID]);

  // The page's property: the shown one, else (on "/page/:id") read by id.
  const shownProperty = useProperty();
  const ownerID = got?.property_id ?? 0;
  const shownOwner = shownProperty && shownProperty.id === ownerID ? shownProperty : null;
  const shownSite = shownOwner ? siteOf(shownOwner) : null;
  const [readProperty, setReadProperty] = useState<Property | null>(null);
  useEffect(() => {
    setReadProperty(null);
    if (!ownerID || shownSite !== null) return;
    let live = true;
    GetProperty(ownerID)
      .then((p) => live && setReadProperty(p))
      .catch((e) => console.error('page viewer property', e));
    return () => {
      live = false;
    };
  }, [ownerID, shownSite]);

  if (error)
    return (
      <div className="page">
        <EmptyState icon={FileSearch} title="Page not found" dashed>
          No stored page has this id. It may have been removed by a new crawl or by deleting the property's data.
        </EmptyState>
        <ErrorText lead="Failed to load the page: ">{error}</ErrorText>
      </div>
    );
  if (!got) return <Skeleton lines={10} />;

  const view: PageView = {
    page: got.result,
    propertyID: got.property_id,
    inSitemap: got.in_sitemap,
    sitemapSources: got.sitemap_sources,
    gscSite: shownSite ?? (readProperty ? siteOf(readProperty) : ''),
    property: shownOwner ?? readProperty,
  };
  const shown = pageSections.filter((s) => !s.show || s.show(view));
  const findingGroups = [
    { label: 'SEO', issues: got.result.seo_verification_errors, withCategory: true },
    { label: 'Security', issues: got.result.security_verification_errors, withCategory: false },
    { label: 'Accessibility', issues: got.result.accessibility_verification_errors, withCategory: false },
  ];
  const hasFindings = findingGroups.some((g) => g.issues.length > 0);
  return (
    <div className="page page-viewer">
      <PageHeader icon={FileSearch} title={got.result.Title || 'Untitled page'} description={got.result.URL} help={help.page}
        actions={hasFindings ? <IssueButton filing={filing} draft={() => pageViewerDraft(got.result, findingGroups)} /> : undefined} />
      <nav className="section-nav" aria-label="Sections">
        {shown.map((s) => (
          <a key={s.key} href={`#section-${s.key}`} onClick={(e) => {
            e.preventDefault();
            document.getElementById(`section-${s.key}`)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
          }}>
            {s.title}
          </a>
        ))}
      </nav>
      {shown.map((s) => (
        <section key={s.key} id={`section-${s.key}`} className="card viewer-section" aria-labelledby={`title-${s.key}`}>
          <header className="card-header">
            <h2 className="card-title" id={`title-${s.key}`}>{s.title}</h2>
          </header>
          <div className="card-body">{s.render(view)}</div>
        </section>
      ))}
      {filing.dialog}
    </div>
  );
}
