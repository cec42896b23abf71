import { Fragment, useEffect, useRef, useState } from 'react';
import { Link, Outlet, useLocation, useNavigate } from 'react-router-dom';
import { ArrowLeft, ArrowRight, ChevronRight, PanelLeft, SearchX } from 'lucide-react';
import { GetProperty, GetScrapeResult } from '../bridge/api';
import { on } from '../bridge';
import type { Property } from '../bridge/types';
import { EmptyState } from '../components/EmptyState';
import { Skeleton } from '../components/Skeleton';
import { errorMessage } from '../components/errors';
import { headerTitle } from './nav';
import { Sidebar, useSidebarState } from './Sidebar';
import { ThemeToggle } from './theme';

// What the layout showed for a path, kept for Back.
interface Shown {
  property: Property | null;
  pageTitle: string | null;
  // The asked-for property could not be read: "missing" when no property
  // has the id (a deleted one still in the history), else the failure.
  failure: 'missing' | string | null;
}

interface Route {
  propertyID: number | null; // from the path, under /property/
  pageID: string | null; // the page viewer's page id
}

export function parseRoute(pathname: string): Route {
  let m = /^\/property\/([^/]+)(?:\/page\/([^/]+))?/.exec(pathname);
  if (m) {
    const id = Number(m[1]);
    return { propertyID: Number.isFinite(id) ? id : null, pageID: m[2] ? decodeURIComponent(m[2]) : null };
  }
  m = /^\/page\/([^/]+)/.exec(pathname);
  if (m) return { propertyID: null, pageID: decodeURIComponent(m[1]) };
  return { propertyID: null, pageID: null };
}

// The store's answer for an id that names no row.
const isNoRow = (e: unknown) => e instanceof Error && /no rows in result set/i.test(e.message);

async function load(route: Route): Promise<Shown> {
  let property: Property | null = null;
  let pageTitle: string | null = null;
  let failure: Shown['failure'] = null;
  let propertyID = route.propertyID;
  if (route.pageID !== null) {
    try {
      const page = await GetScrapeResult(route.pageID);
      pageTitle = page.result.Title || null;
      if (propertyID === null) propertyID = page.property_id || null;
    } catch {
      // an unknown page keeps the breadcrumb's "Page"
    }
  }
  if (propertyID !== null) {
    try {
      property = await GetProperty(propertyID);
    } catch (e) {
      property = null;
      failure = isNoRow(e) ? 'missing' : errorMessage(e, 'Could not load the property');
    }
  }
  return { property, pageTitle, failure };
}

// In place of the pages of a property that cannot be shown: what happened
// and the way back to the list.
function PropertyUnavailable({ failure, id }: { failure: string; id: number | null }) {
  const navigate = useNavigate();
  const missing = failure === 'missing';
  return (
    <div className="page">
      <EmptyState icon={SearchX} title={missing ? 'Property not found' : 'Could not load the property'}
        action={<button type="button" className="btn btn-primary" onClick={() => navigate('/')}>Back to properties</button>}>
        {missing
          ? `No property has the id ${id ?? '?'}. It may have been deleted.`
          : failure}
      </EmptyState>
    </div>
  );
}

export function PropertyLayout() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const sidebar = useSidebarState();
  const route = parseRoute(pathname);

  const [shown, setShown] = useState<Shown>({ property: null, pageTitle: null, failure: null });
  const [loading, setLoading] = useState(true);
  const [forwardSteps, setForwardSteps] = useState(0);
  const memory = useRef(new Map<string, Shown>());
  const pending = useRef<'back' | 'forward' | null>(null);

  useEffect(() => {
    const step = pending.current;
    pending.current = null;
    if (step === 'back') setForwardSteps((n) => n + 1);
    else if (step === 'forward') setForwardSteps((n) => Math.max(0, n - 1));
    else setForwardSteps(0);

    const remembered = memory.current.get(pathname);
    if (step === 'back' && remembered) {
      setShown(remembered);
      setLoading(false);
      return;
    }
    let live = true;
    setLoading(true);
    load(parseRoute(pathname)).then((s) => {
      if (!live) return;
      memory.current.set(pathname, s);
      setShown(s);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [pathname]);

  // A rename elsewhere (property settings) shows here without a reload.
  const shownID = shown.property?.id ?? null;
  useEffect(
    () =>
      on('property:updated', (ev) => {
        if (typeof ev.data !== 'number') return;
        if (ev.data !== shownID && ev.data !== route.propertyID) return;
        GetProperty(ev.data)
          .then((p) => {
            setShown((s) => {
              const next = { ...s, property: p };
              memory.current.set(pathname, next);
              return next;
            });
          })
          .catch(() => {});
      }),
    [shownID, route.propertyID, pathname],
  );

  const property = shown.property;
  const pageShown = route.pageID !== null;
  const base = property ? `/property/${property.id}` : null;

  const crumbs: { label: string; to?: string }[] = [{ label: 'Properties', to: '/' }];
  if (property) crumbs.push({ label: property.name, to: pageShown ? `${base}/results` : base! });
  const unavailable = !property && shown.failure !== null && !loading ? shown.failure : null;
  if (unavailable === 'missing') {
    crumbs.push({ label: 'Property not found' });
  } else if (pageShown) {
    crumbs.push({ label: 'Webpages', to: base ? `${base}/results` : undefined });
    crumbs.push({ label: shown.pageTitle ?? 'Page' });
  } else {
    crumbs.push({ label: headerTitle(pathname) });
  }

  const firstLoad = loading && shown.property === null;

  return (
    <div className="property-layout">
      <Sidebar state={sidebar} property={property} propertyID={property?.id ?? (unavailable ? null : route.propertyID)} />
      <div className="main-column">
        <header className="app-header">
          <button type="button" className="icon-button" onClick={sidebar.toggle} aria-label="Toggle sidebar" title="Toggle sidebar (Ctrl+B)">
            <PanelLeft size={16} />
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label="Back"
            title="Back"
            onClick={() => {
              pending.current = 'back';
              navigate(-1);
            }}
          >
            <ArrowLeft size={16} />
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label="Forward"
            title="Forward"
            disabled={forwardSteps <= 0}
            onClick={() => {
              pending.current = 'forward';
              navigate(1);
            }}
          >
            <ArrowRight size={16} />
          </button>
          <span className="header-separator" aria-hidden />
          <nav className="breadcrumb" aria-label="Breadcrumb">
            <ol>
              {crumbs.map((c, i) => {
                const last = i === crumbs.length - 1;
                return (
                  <Fragment key={i}>
                    {i > 0 && <ChevronRight size={14} className="dim" aria-hidden />}
                    <li aria-current={last ? 'page' : undefined}>
                      {c.to && !last ? <Link to={c.to}>{c.label}</Link> : <span className={last ? 'crumb-current' : ''}>{c.label}</span>}
                    </li>
                  </Fragment>
                );
              })}
            </ol>
          </nav>
          <div className="header-right">
            <ThemeToggle />
          </div>
        </header>
        <main className="content">
          {/* A page keeps its state only for one property: another property
              mounts it afresh, so nothing one property's screen made (an
              export's "Saved to" line, a search) shows on another's. */}
          {firstLoad && !unavailable ? <Skeleton lines={6} /> : unavailable ? (
            <PropertyUnavailable failure={unavailable} id={route.propertyID} />
          ) : <Fragment key={property?.id ?? route.propertyID ?? 0}><Outlet context={property} /></Fragment>}
        </main>
      </div>
    </div>
  );
}
