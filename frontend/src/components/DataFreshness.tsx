// One line on a report page saying how fresh its data is: the newest crawl,
// the newest Search Console and Analytics figures with their window, and the
// newest crawl snapshot. A failed read shows nothing.
import { useEffect, useState } from 'react';
import { Clock } from 'lucide-react';
import { GetPropertyReportContext, type PropertyReportContext } from '../bridge/reports';
import { freshnessFacts } from './freshness';
import './dataFreshness.css';

export function DataFreshness({ propertyID, reloadKey }: { propertyID: number; reloadKey?: number }) {
  const [ctx, setCtx] = useState<PropertyReportContext | null>(null);
  useEffect(() => {
    let live = true;
    GetPropertyReportContext(propertyID)
      .then((c) => live && setCtx(c))
      .catch((e) => {
        console.error('report context', e);
        if (live) setCtx(null);
      });
    return () => {
      live = false;
    };
  }, [propertyID, reloadKey]);
  if (!ctx) return null;
  return (
    <p className="data-freshness" aria-label="Data freshness">
      <Clock size={14} aria-hidden />
      {freshnessFacts(ctx).map((f, i) => (
        <span key={i} className={f.stale ? 'data-freshness-stale' : undefined}>
          {f.text}
        </span>
      ))}
    </p>
  );
}
