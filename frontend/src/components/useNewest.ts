// Reloads that overlap (an event arriving while the previous answer is still
// on its way) must not let an older answer overwrite a newer one. Each reload
// takes a ticket; only the holder of the newest ticket applies its answer.
import { useCallback, useRef } from 'react';

export function useNewest(): () => () => boolean {
  const last = useRef(0);
  return useCallback(() => {
    const ticket = ++last.current;
    return () => ticket === last.current;
  }, []);
}
