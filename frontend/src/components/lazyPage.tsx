import { Suspense, lazy, type ComponentType, type ReactNode } from 'react';
import { Skeleton } from './Skeleton';

// A route element whose code loads on first visit (heavy pages such as the
// site graph stay out of the main bundle), with a skeleton meanwhile.
export function lazyPage(load: () => Promise<{ default: ComponentType }>): ReactNode {
  const Page = lazy(load);
  return (
    <Suspense fallback={<Skeleton lines={6} />}>
      <Page />
    </Suspense>
  );
}
