// The text a page shows for a failed call: the error's message, else the
// page's fixed fallback, else the rejected value as text.
export function errorMessage(e: unknown, fallback?: string): string {
  if (e instanceof Error) return e.message || fallback || 'Error';
  if (fallback !== undefined) return fallback;
  return String(e);
}
