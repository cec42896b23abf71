// One page of a back-end list at a time: the page number, the answer, the
// failure text and a busy flag. A change of key (filters, property) goes back
// to page 1 and loads again.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from './errors';

export function usePaged<R>(load: (page: number) => Promise<R>, key: string, failText: string) {
  const [page, setPage] = useState(1);
  const [data, setData] = useState<R | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [reloads, setReloads] = useState(0);
  const loader = useRef(load);
  loader.current = load;
  const lastKey = useRef(key);

  useEffect(() => {
    let p = page;
    if (lastKey.current !== key) {
      lastKey.current = key;
      if (page !== 1) {
        setPage(1);
        return;
      }
      p = 1;
    }
    let live = true;
    setLoading(true);
    setError(null);
    loader
      .current(p)
      .then((d) => {
        if (live) setData(d);
      })
      .catch((e) => {
        console.error(failText, e);
        if (live) {
          setError(errorMessage(e, failText));
          setData(null);
        }
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [page, key, reloads, failText]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  return { page, setPage, data, setData, error, loading, reload };
}
