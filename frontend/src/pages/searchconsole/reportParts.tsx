// The reports of a Google view are asked for at once and each may fail on
// its own: a part holds one report's value or the text of its failure, so
// the failed report shows its error in its own place.
import { ErrorText } from '../../components/ErrorText';
import { errorMessage } from '../../components/errors';
import { isReauth } from './scView';

export type Part<T> = { ok: true; value: T } | { ok: false; error: string };

export async function settle<T>(p: Promise<T>): Promise<Part<T>> {
  try {
    return { ok: true, value: await p };
  } catch (e) {
    return { ok: false, error: errorMessage(e, 'Request failed') };
  }
}

// A failed part's error, unless it asks for a new Google sign-in: the view's
// one reconnect notice says that.
export function PartError({ part }: { part: Part<unknown> }) {
  return !part.ok && !isReauth(part.error) ? <ErrorText>{part.error}</ErrorText> : null;
}
