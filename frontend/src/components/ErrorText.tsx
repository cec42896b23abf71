import type { ReactNode } from 'react';

// A failed call shown inline, in the destructive colour.
export function ErrorText({ children, lead }: { children: ReactNode; lead?: string }) {
  return (
    <p className="error-text" role="alert">
      {lead}
      {children}
    </p>
  );
}
