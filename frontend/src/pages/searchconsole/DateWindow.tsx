// The date window of a Google view: From and To, starting at the default
// window, and the Refresh button; further actions (exports) follow in the
// same bar.
import { useMemo, useState, type ReactNode } from 'react';
import { RefreshCw } from 'lucide-react';
import { defaultWindow } from './scView';

export interface DateWindow {
  start: string;
  end: string;
  setStart: (d: string) => void;
  setEnd: (d: string) => void;
}

export function useDateWindow(): DateWindow {
  const initial = useMemo(() => defaultWindow(new Date()), []);
  const [start, setStart] = useState(initial.start);
  const [end, setEnd] = useState(initial.end);
  return { start, end, setStart, setEnd };
}

export function DateWindowBar({ window: w, loading, onRefresh, children }: {
  window: DateWindow;
  loading: boolean;
  onRefresh: () => void;
  children?: ReactNode;
}) {
  return (
    <div className="sc-dates">
      <label>From <input type="date" value={w.start} max={w.end} onChange={(e) => e.target.value && w.setStart(e.target.value)} /></label>
      <label>To <input type="date" value={w.end} min={w.start} onChange={(e) => e.target.value && w.setEnd(e.target.value)} /></label>
      <button type="button" className="btn btn-small" onClick={onRefresh} disabled={loading}>
        <RefreshCw size={14} className={loading ? 'spin' : ''} aria-hidden /> Refresh
      </button>
      {children}
    </div>
  );
}
