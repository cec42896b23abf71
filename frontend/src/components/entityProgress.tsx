import { useEffect, useState } from 'react';
import { on, resyncEvent } from '../bridge';
import { entityProgressEvent, GetEntityExtractionStatus, type EntityExtractionStatus } from '../bridge/entityProgress';

const count = (n: number) => n.toLocaleString('en-US');
const pages = (n: number) => `${count(n)} ${n === 1 ? 'page' : 'pages'}`;

// "Extracting entities: 612 of 1,170 pages" while pages wait for the model,
// with a word when another property's pages go first; once none waits, how
// the pages came out, and how many a stop left unread. Nothing before a
// crawl stored any.
export function entityProgressLine(s: EntityExtractionStatus | null): string | null {
  if (!s || s.total <= 0) return null;
  const stopped = s.stopped ?? 0;
  const ahead = s.ahead ?? 0;
  const read = s.total - s.queued - stopped;
  const unread = stopped > 0 ? ` · ${pages(stopped)} not read: the crawl was stopped before they were` : '';
  if (s.queued > 0) {
    const wait = ahead > 0 ? ` · waiting: ${pages(ahead)} of another property go first` : '';
    return `Extracting entities: ${count(read)} of ${pages(s.total - stopped)}${wait}${unread}`;
  }
  if (read === 0) return `No entities extracted: the crawl was stopped before its ${pages(stopped)} were read`;
  let line = `Entities extracted from ${pages(read)}: ${count(s.found)} with entities, ${count(s.none)} with none`;
  if (s.failed > 0) line += `, ${count(s.failed)} failed`;
  return line + unread;
}

// The property's extraction status: read when the view opens and again when
// events may have been missed, and followed through its progress events (an
// answer asked for before the latest event is older than the event).
export function useEntityProgress(propertyID: number): EntityExtractionStatus | null {
  const [status, setStatus] = useState<EntityExtractionStatus | null>(null);
  useEffect(() => {
    setStatus(null);
    let live = true;
    let heard = 0;
    const read = () => {
      const asked = heard;
      GetEntityExtractionStatus(propertyID)
        .then((s) => live && asked === heard && setStatus(s))
        .catch(() => {});
    };
    const offs = [
      on<EntityExtractionStatus>(entityProgressEvent, (ev) => {
        if (!ev.data || ev.data.property_id !== propertyID) return;
        ++heard;
        setStatus(ev.data);
      }),
      on(resyncEvent, read),
    ];
    read();
    return () => {
      live = false;
      offs.forEach((off) => off());
    };
  }, [propertyID]);
  return status;
}

export function EntityProgressLine({ status, className = '' }: { status: EntityExtractionStatus | null; className?: string }) {
  const line = entityProgressLine(status);
  if (!line) return null;
  return (
    <div className={`entity-progress ${className}`} role="status">
      {line}
    </div>
  );
}

export function EntityProgress({ propertyID, className = '' }: { propertyID: number; className?: string }) {
  return <EntityProgressLine status={useEntityProgress(propertyID)} className={className} />;
}
