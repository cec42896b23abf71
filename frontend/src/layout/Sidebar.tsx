import { useCallback, useEffect, useState } from 'react';
import { Link, useLocation } from 'react-router-dom';
import * as Dialog from '@radix-ui/react-dialog';
import * as Tooltip from '@radix-ui/react-tooltip';
import type { Property } from '../bridge/types';
import { portalContainer } from '../components/portal';
import { CrawlBar } from './CrawlBar';
import { PropertySwitcher } from './PropertySwitcher';
import { isActive, sidebarSections } from './nav';

export const mobileBreakpoint = 768;

export interface SidebarState {
  open: boolean; // wide sidebar (desktop) or sheet shown (mobile)
  mobile: boolean;
  toggle: () => void;
  setOpen: (open: boolean) => void;
}

// Open/closed state of the sidebar; Ctrl+B (Cmd+B) toggles it. Below the
// mobile breakpoint the sidebar is a sheet that starts closed.
export function useSidebarState(): SidebarState {
  const narrow = () => typeof window !== 'undefined' && window.innerWidth < mobileBreakpoint;
  const [mobile, setMobile] = useState(narrow);
  const [wide, setWide] = useState(true);
  const [sheet, setSheet] = useState(false);

  useEffect(() => {
    const onResize = () => setMobile(narrow());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const toggle = useCallback(() => (mobile ? setSheet((s) => !s) : setWide((w) => !w)), [mobile]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'b') {
        e.preventDefault();
        toggle();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [toggle]);

  return { open: mobile ? sheet : wide, mobile, toggle, setOpen: mobile ? setSheet : setWide };
}

function SidebarContent({ property, propertyID, compact }: { property: Property | null; propertyID: number | null; compact: boolean }) {
  const { pathname } = useLocation();
  return (
    <div className="sidebar-inner">
      <div className="sidebar-top">
        <PropertySwitcher currentID={propertyID} compact={compact} />
      </div>
      {property && property.url !== '' && (
        <div className="sidebar-crawl">
          {!compact && <div className="sidebar-section-title">Crawl</div>}
          <CrawlBar property={property} compact={compact} />
        </div>
      )}
      {property && (
        <nav className="sidebar-nav" aria-label="Property pages">
          {sidebarSections(property).map((section) => (
            <div key={section.title} className="sidebar-section">
              {!compact && <div className="sidebar-section-title">{section.title}</div>}
              <ul>
                {section.entries.map((entry) => {
                  const active = isActive(entry, pathname, property.id);
                  const Icon = entry.page.icon;
                  const link = (
                    <Link
                      to={entry.to}
                      className={`sidebar-link ${active ? 'active' : ''}`}
                      aria-current={active ? 'page' : undefined}
                      aria-label={compact ? entry.label : undefined}
                    >
                      <Icon size={16} aria-hidden />
                      {!compact && <span>{entry.label}</span>}
                    </Link>
                  );
                  return (
                    <li key={entry.to}>
                      {compact ? (
                        <Tooltip.Root>
                          <Tooltip.Trigger asChild>{link}</Tooltip.Trigger>
                          <Tooltip.Portal container={portalContainer()}>
                            <Tooltip.Content side="right" className="tooltip">
                              {entry.label}
                            </Tooltip.Content>
                          </Tooltip.Portal>
                        </Tooltip.Root>
                      ) : (
                        link
                      )}
                    </li>
                  );
                })}
              </ul>
            </div>
          ))}
        </nav>
      )}
    </div>
  );
}

export function Sidebar({ state, property, propertyID }: { state: SidebarState; property: Property | null; propertyID: number | null }) {
  const { pathname } = useLocation();
  const { mobile, setOpen } = state;
  // On a narrow window the sheet gets out of the way once a page is picked.
  useEffect(() => {
    if (mobile) setOpen(false);
  }, [pathname, mobile, setOpen]);

  if (state.mobile) {
    return (
      <Dialog.Root open={state.open} onOpenChange={state.setOpen}>
        <Dialog.Portal container={portalContainer()}>
          <Dialog.Overlay className="dialog-overlay" />
          <Dialog.Content className="sidebar sheet" aria-describedby={undefined}>
            <Dialog.Title className="sr-only">Navigation</Dialog.Title>
            <SidebarContent property={property} propertyID={propertyID} compact={false} />
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    );
  }
  return (
    <aside className={`sidebar ${state.open ? '' : 'collapsed'}`} data-testid="sidebar">
      <SidebarContent property={property} propertyID={propertyID} compact={!state.open} />
    </aside>
  );
}
