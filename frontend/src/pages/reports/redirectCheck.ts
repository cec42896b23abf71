// What the redirect checker sends for the two pasted lists: the addresses,
// one a line with blank lines dropped, and, when any expected line is given,
// each address paired with the expected line of the same position among the
// kept addresses. Expected lines keep their blanks, so a blank address line
// never shifts the expected targets below it.
import type { RedirectCheckItem } from '../../bridge/types';
import { statusTone, type Tone } from '../../components/Badge';

// Lines at line feeds, a carriage return before the feed dropped, each trimmed.
export function splitLines(text: string): string[] {
  return text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l).trim());
}

export type RedirectRequest =
  | { kind: 'none' }
  | { kind: 'plain'; urls: string[] }
  | { kind: 'expected'; items: RedirectCheckItem[] };

export function redirectRequest(urlsText: string, expectedText: string): RedirectRequest {
  const urls = splitLines(urlsText).filter((l) => l !== '');
  if (urls.length === 0) return { kind: 'none' };
  const expected = splitLines(expectedText);
  if (!expected.some((l) => l !== '')) return { kind: 'plain', urls };
  return { kind: 'expected', items: urls.map((url, i) => ({ url, expected_final_url: expected[i] ?? '' })) };
}

// The badge of a final status; none for 0 (the request never got an answer).
export function statusBadgeTone(status: number): Tone | null {
  return status === 0 ? null : statusTone(status);
}
