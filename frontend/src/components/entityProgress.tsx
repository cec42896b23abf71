import { useEffect, useState } from 'react';
import { on } from '../bridge';
import { entityProgressEvent, GetEntityExtractionStatus, type EntityExtractionStatus } from '../bridge/entityProgress';

const count = (n: number) => n.toLocaleString('en-US');

// "Extracting entities: 612 of 1,170 pages" while pages wait for the model;
// once none waits, how the pages came out. Nothing before a crawl stored any.
export function entityProgressLine(s: EntityExtractionStatus | null): string | null {
  if (!s || s.total <= 0) return null;
  if (s.queued > 0) return `Extracting entities: ${count(s.total - s.queued)} of ${count(s.total)} pages`;
  let line = `Entities extracted from ${count(s.total)} pages: ${count(s.found)} with entities, ${count(s.none)} with none`;
  if (s.failed > 0) line += `, ${count(s.failed)} failed`;
  return line;
}

// The property's extraction status from its progress events; read once on
// mount as well when ask is set (a bar that only follows events asks
// nothing).
export function useEntityProgress(propertyID: number, ask: boolean): EntityExtractionStatus | null {
  const [status, setStatus] = useState<EntityExtractionStatus | null>(null);
  useEffect(() => {
    setStatus(null);
    let live = true;
    let heard = false;
    const off = on<EntityExtractionStatus>(entityProgressEvent, (ev) => {
      if (!ev.data || ev.data.property_id !== propertyID) return;
      heard = true;
      setStatus(ev.data);
    });
    if (ask)
      GetEntityExtractionStatus(propertyID)
        .then((s) => live && !heard && setStatus(s))
        .catch(() => {});
    return () => {
      live = false;
      off();
    };
  }, [propertyID, ask]);
  return status;
}

export function EntityProgress({ propertyID, ask = false, className = '' }: { propertyID: number; ask?: boolean; className?: string }) {
  const line = entityProgressLine(useEntityProgress(propertyID, ask));
  if (!line) return null;
  return (
    <div className={`entity-progress ${className}`} role="status">
      {line}
    </div>
  );
}
