// Parses the site graph's answer and matches its links to its pages off the
// main thread: a site of 100,000 pages answers some hundred MiB of JSON and a
// million links, seconds of work that would otherwise hold the page. Sends
// back the pages and the matched links as typed arrays; the main thread
// builds the address index (see drawnFromParts).
import { drawnPartsFromReply } from './graphData';

self.onmessage = (ev: MessageEvent<unknown>) => {
  const post = (msg: unknown, transfer: Transferable[] = []) => (self as unknown as Worker).postMessage(msg, transfer);
  try {
    const d = drawnPartsFromReply(ev.data);
    post(d, [d.edges.buffer, d.inlinks.buffer, d.outlinks.buffer]);
  } catch (e) {
    post({ error: e instanceof Error ? e.message : String(e) });
  }
};
