// Loading one report from the back end: its value, the failure text, a busy
// flag, the Refresh button, and the body to show before the first answer
// (a skeleton, or the failure with a way to try again).
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { RefreshCw } from 'lucide-react';
import { ErrorText } from './ErrorText';
import { Skeleton } from './Skeleton';
import { errorMessage } from './errors';

export function useReport<T>(fetch: () => Promise<T>, what: string, failText: string) {
  const [data, setData] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setData(await fetch());
    } catch (e) {
      console.error(what, e);
      setError(errorMessage(e, failText));
    } finally {
      setLoading(false);
    }
  }, [fetch, what, failText]);

  useEffect(() => {
    void load();
  }, [load]);

  const refresh = (
    <button type="button" className="btn btn-small" onClick={() => void load()} disabled={loading}>
      <RefreshCw size={14} className={loading ? 'spin' : ''} aria-hidden /> Refresh
    </button>
  );
  let placeholder: ReactNode = null;
  if (loading && !data) placeholder = <Skeleton lines={6} />;
  else if (error && !data)
    placeholder = (
      <div className="stack">
        <ErrorText>{error}</ErrorText>
        <div>{refresh}</div>
      </div>
    );
  return { data, error, loading, refresh, placeholder };
}
