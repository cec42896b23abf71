import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import * as Menu from '@radix-ui/react-dropdown-menu';
import { ChevronsUpDown, Plus } from 'lucide-react';
import { ListProperties } from '../bridge/api';
import { isCompetitorCrawl, type Property } from '../bridge/types';
import { PropertyIcon } from '../components/PropertyIcon';
import { portalContainer } from '../components/portal';

// The sidebar's top: the current property and a menu to switch. The list is
// read once, when the sidebar is first shown; a failed read counts as empty.
export function PropertySwitcher({ currentID, compact = false }: { currentID: number | null; compact?: boolean }) {
  const [list, setList] = useState<Property[] | null>(null);
  const navigate = useNavigate();

  useEffect(() => {
    let live = true;
    ListProperties()
      .then((ps) => live && setList(ps))
      .catch(() => live && setList([]));
    return () => {
      live = false;
    };
  }, []);

  if (list === null) return <div className="switcher switcher-static">{compact ? '…' : 'Loading…'}</div>;

  // Competitor crawls are opened from the Competitors page, not switched to.
  const own = list.filter((p) => !isCompetitorCrawl(p));
  if (own.length === 0 && !list.some((p) => p.id === currentID)) {
    return (
      <button type="button" className="switcher" onClick={() => navigate('/add-property')}>
        <Plus size={18} />
        {!compact && (
          <span className="switcher-text">
            <span className="switcher-name">Add property</span>
            <span className="switcher-sub">No properties yet</span>
          </span>
        )}
      </button>
    );
  }

  // An id no listed property has (a deleted one) names none of the others.
  const current = list.find((p) => p.id === currentID) ?? null;
  return (
    <Menu.Root>
      <Menu.Trigger asChild>
        <button type="button" className="switcher" aria-label="Switch property">
          <PropertyIcon icon={current?.icon ?? 'Globe'} size={18} />
          {!compact && (
            <>
              <span className="switcher-text">
                <span className="switcher-name">{current?.name ?? 'Choose a property'}</span>
                <span className="switcher-sub">{current ? (isCompetitorCrawl(current) ? 'Competitor crawl' : 'Property') : `${own.length.toLocaleString()} ${own.length === 1 ? 'property' : 'properties'}`}</span>
              </span>
              <ChevronsUpDown size={14} className="dim" />
            </>
          )}
        </button>
      </Menu.Trigger>
      <Menu.Portal container={portalContainer()}>
        <Menu.Content className="menu" align="start" sideOffset={4}>
          <Menu.Label className="menu-label">Switch property</Menu.Label>
          {own.map((p) => (
            <Menu.Item
              key={p.id}
              className={`menu-item ${p.id === current?.id ? 'current' : ''}`}
              onSelect={() => navigate(`/property/${p.id}`)}
            >
              <PropertyIcon icon={p.icon} size={14} />
              <span>{p.name}</span>
            </Menu.Item>
          ))}
          <Menu.Separator className="menu-separator" />
          <Menu.Item className="menu-item" onSelect={() => navigate('/add-property')}>
            <Plus size={14} /> Add a new property
          </Menu.Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
