// The layer pop-ups are rendered into (see index.html); absent in tests.
export function portalContainer(): HTMLElement | undefined {
  return (typeof document !== 'undefined' && document.getElementById('portal-root')) || undefined;
}
