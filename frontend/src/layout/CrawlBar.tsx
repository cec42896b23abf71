import { useEffect, useState } from 'react';
import { LoaderCircle, Play, Square } from 'lucide-react';
import * as Tooltip from '@radix-ui/react-tooltip';
import { GetProperty, StartCrawl, StopCrawl } from '../bridge/api';
import type { Property } from '../bridge/types';
import { EntityProgress } from '../components/entityProgress';
import { portalContainer } from '../components/portal';
import { useCrawlBar } from './crawlBar';

// Start/stop control with the estimated progress of the running crawl. The
// bar turns to running only when the crawl:start event arrives, not on click.
// The name of the property being crawled when it is not the one shown, so
// that a Stop on one property's screen says whose crawl it ends.
function useOtherCrawl(shown: number, crawling: number | null): string | null {
  const [name, setName] = useState<string | null>(null);
  const other = crawling !== null && crawling !== shown ? crawling : null;
  useEffect(() => {
    setName(null);
    if (other === null) return;
    let live = true;
    GetProperty(other)
      .then((p) => live && setName(p.name || p.url || `property ${other}`))
      .catch(() => live && setName(`property ${other}`));
    return () => {
      live = false;
    };
  }, [other]);
  return other === null ? null : name ?? `property ${other}`;
}

export function CrawlBar({ property, compact = false }: { property: Property; compact?: boolean }) {
  const { running, progress, status, propertyID } = useCrawlBar();
  const other = useOtherCrawl(property.id, running ? propertyID : null);
  // One crawl runs at a time: starting this property's crawl ends another
  // property's, so that is said and asked first. A failed start shows
  // nothing: the bar simply stays idle.
  const start = () => {
    if (other) {
      const self = property.name || property.url;
      if (!window.confirm(`A crawl of ${other} is running. Starting a crawl of ${self} ends it. Start anyway?`)) return;
    }
    void StartCrawl(property.id, property.url).catch(() => {});
  };
  const stop = () => StopCrawl().catch(() => {});

  if (compact) {
    const label = running ? (other ? `Stop crawl of ${other}` : 'Stop crawl') : 'Start crawl';
    return (
      <Tooltip.Root>
        <Tooltip.Trigger asChild>
          <button
            type="button"
            className={`icon-button crawl-icon ${running ? 'running' : ''}`}
            aria-label={label}
            onClick={running ? stop : start}
          >
            {running ? <Square size={16} /> : <Play size={16} />}
          </button>
        </Tooltip.Trigger>
        <Tooltip.Portal container={portalContainer()}>
          <Tooltip.Content side="right" className="tooltip">
            {label}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
    );
  }

  return (
    <div className="crawl-bar" data-running={running}>
      <div className="crawl-bar-row">
        {running ? (
          <>
            <LoaderCircle size={14} className="spin" aria-label="Crawling" />
            <button type="button" className="btn btn-small btn-danger" onClick={stop}>
              <Square size={12} /> Stop
            </button>
            {other && (
              <button type="button" className="btn btn-small" onClick={start}>
                <Play size={12} /> Start crawl
              </button>
            )}
          </>
        ) : (
          <button type="button" className="btn btn-small btn-primary" onClick={start}>
            <Play size={12} /> Start crawl
          </button>
        )}
      </div>
      {other && <div className="crawl-other muted small">Crawling {other}</div>}
      {progress > 0 && (
        <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress}>
          <div className="progress-fill" style={{ width: `${progress}%` }} />
        </div>
      )}
      {status && (
        <div className="crawl-status" title={status}>
          {status}
        </div>
      )}
      <EntityProgress propertyID={property.id} className="crawl-status" />
    </div>
  );
}
