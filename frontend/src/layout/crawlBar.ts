import { useEffect, useRef, useState } from 'react';
import { on, resyncEvent } from '../bridge';
import { GetCrawlStatus, type CrawlStatus } from '../bridge/api';

export interface CrawlBarState {
  running: boolean;
  progress: number; // 0..100
  status: string | null;
  propertyID: number | null; // the property being crawled, when the events name it
}

const idle: CrawlBarState = { running: false, progress: 0, status: null, propertyID: null };

// The crawl running as far as the front end has heard, shared by every bar:
// a bar mounted during a crawl (the dashboard's own, another property's
// screen) starts from it, so it never offers "Start crawl" as if nothing
// ran. It follows the crawl events from the first bar on, whether a bar is
// mounted or not (the property list shows none).
let known: { running: boolean; propertyID: number | null } = { running: false, propertyID: null };
let tracking = false;
function trackCrawls() {
  if (tracking) return;
  tracking = true;
  const ended = () => (known = { running: false, propertyID: null });
  const began = (ev: { data: unknown }) => (known = { running: true, propertyID: crawlEventProperty(ev.data) });
  on('crawl:start', began);
  on('crawl:progress', (ev) => {
    if (!known.running) began(ev);
  });
  on('crawl:complete', ended);
  on('crawl:stopped', ended);
}

// The property a crawl event belongs to ("property_id" of its data), or null
// when the event does not say.
export function crawlEventProperty(data: unknown): number | null {
  const id = (data as { property_id?: unknown } | null)?.property_id;
  return typeof id === 'number' ? id : null;
}

// Whether a crawl event concerns the property shown: one that names
// another property's crawl does not.
export function isForProperty(data: unknown, propertyID: number | undefined): boolean {
  const id = crawlEventProperty(data);
  return id === null || propertyID === undefined || id === propertyID;
}

// Progress is an estimate (the crawl does not know its size): it creeps by
// 0.5 every 500 ms up to 80, jumps to 100 when the crawl ends, and the bar
// clears 800 ms later. The bar also asks the back end whether a crawl runs:
// when it mounts and whenever events may have been missed (the event stream
// reconnected), so a bar opened mid-crawl, or one that missed the stop,
// shows the crawl as it is; and any crawl event tells it a crawl runs.
export function statusLine(data: unknown): string {
  const d = (data ?? {}) as { url?: unknown; msg?: unknown };
  if (typeof d.url === 'string' && d.url !== '') return d.url;
  if (typeof d.msg === 'string' && d.msg !== '') return d.msg;
  return 'Crawling…';
}

// The status line changes at most this often: a crawl reports every page,
// hundreds a second, faster than anyone reads an address, and each change is
// a layout and a paint of the bar (without a GPU, a good part of what the
// page costs during a crawl). The latest status shows once the time is up.
export const statusEveryMs = 250;

export function useCrawlBar(): CrawlBarState {
  const [state, setState] = useState<CrawlBarState>(() => {
    trackCrawls();
    return known.running ? { ...idle, running: true, propertyID: known.propertyID } : idle;
  });
  const tick = useRef<ReturnType<typeof setInterval> | null>(null);
  const settle = useRef<ReturnType<typeof setTimeout> | null>(null);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const statusShownAt = useRef(Number.NEGATIVE_INFINITY);
  const latestStatus = useRef<string | null>(null);

  useEffect(() => {
    let live = true;
    let running = known.running;
    // Bumped by every crawl event: a status asked for before the latest
    // event is older than what the event said.
    let heard = 0;
    const stopTimers = () => {
      if (tick.current) clearInterval(tick.current);
      if (settle.current) clearTimeout(settle.current);
      if (statusTimer.current) clearTimeout(statusTimer.current);
      tick.current = null;
      settle.current = null;
      statusTimer.current = null;
    };
    const showStatus = () => {
      statusTimer.current = null;
      statusShownAt.current = Date.now();
      const status = latestStatus.current;
      setState((s) => ({ ...s, status }));
    };
    const progressed = (status: string) => {
      latestStatus.current = status;
      if (statusTimer.current) return;
      const wait = statusShownAt.current + statusEveryMs - Date.now();
      if (wait <= 0) showStatus();
      else statusTimer.current = setTimeout(showStatus, wait);
    };
    const creep = () => {
      tick.current = setInterval(() => {
        setState((s) => (s.progress < 80 ? { ...s, progress: Math.min(80, s.progress + 0.5) } : s));
      }, 500);
    };
    // A crawl learnt of other than by its start: the estimate creeps on
    // from where it is.
    const joined = (propertyID: number | null) => {
      running = true;
      if (!tick.current) {
        if (settle.current) clearTimeout(settle.current);
        settle.current = null;
        creep();
      }
      setState((s) => ({ ...s, running: true, propertyID: propertyID ?? s.propertyID }));
    };
    // A crawl that ended for a reason of its own (the disk nearly full)
    // says so, and the bar keeps saying it until the next crawl starts.
    const finish = (ev?: { data?: unknown }) => {
      running = false;
      stopTimers();
      const msg = (ev?.data as { msg?: unknown } | null | undefined)?.msg;
      const why = typeof msg === 'string' && msg !== '' ? msg : null;
      if (why) latestStatus.current = why;
      setState((s) => ({ ...s, progress: 100, status: why ?? s.status }));
      settle.current = setTimeout(() => {
        settle.current = null;
        setState(why ? { ...idle, status: why } : idle);
      }, 800);
    };
    const apply = (st: CrawlStatus) => {
      if (st.running) {
        known = { running: true, propertyID: st.property_id || null };
        joined(st.property_id || null);
      } else {
        known = { running: false, propertyID: null };
        if (running) finish();
      }
    };
    const readStatus = () => {
      const asked = heard;
      GetCrawlStatus()
        .then((st) => live && asked === heard && apply(st))
        .catch(() => {});
    };
    const offs = [
      on('crawl:start', (ev) => {
        ++heard;
        running = true;
        stopTimers();
        setState({ running: true, status: null, progress: 0, propertyID: crawlEventProperty(ev.data) });
        creep();
      }),
      on('crawl:progress', (ev) => {
        ++heard;
        if (!running) joined(crawlEventProperty(ev.data));
        progressed(statusLine(ev.data));
      }),
      on('crawl:complete', () => {
        ++heard;
        finish();
      }),
      on('crawl:stopped', (ev) => {
        ++heard;
        finish(ev);
      }),
      on(resyncEvent, readStatus),
    ];
    if (running && !tick.current) creep();
    readStatus();
    return () => {
      live = false;
      stopTimers();
      offs.forEach((off) => off());
    };
  }, []);

  return state;
}
