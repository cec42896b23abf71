/*
 * How the front end reaches the back end.
 *
 * Two transports carry the same three operations (call a bound method by id,
 * receive named events, open an address in the system browser):
 *
 * In the desktop window (WebKit):
 *   - calls:  window.webkit.messageHandlers.quorvatel.postMessage({id, args})
 *             where id is the method id (number) and args the positional
 *             argument array. The handler replies (script message handler
 *             with reply) and postMessage's promise resolves with the same
 *             envelope the dev bridge answers: {"result": value} or
 *             {"error": "<text>"}, either as an object or as its JSON text.
 *             A rejected promise counts as a failure carrying its message.
 *   - open:   window.webkit.messageHandlers.quorvatel.postMessage({openURL: url})
 *             asks the shell to open url in the system browser; the reply is
 *             ignored unless it is an {"error": ...} envelope or a rejection.
 *   - events: the page says which names it listens for with
 *             postMessage({listen: name}) and, once nothing listens any more,
 *             postMessage({unlisten: name}); the shell sends those names
 *             only (a crawl sends every page record twice, so a page that
 *             shows none of them is spared reading them), gathered in
 *             batches: it runs window.__quorvatelEvents(events) through
 *             evaluate_javascript, events being a JSON array of
 *             [name, data] pairs (data null when the event has none), in the
 *             order they were emitted.
 *
 * In a browser, against quorvatel-devserver on loopback:
 *   - calls:  POST /api/call {"id", "args"} -> {"result"} | {"error"}; the token
 *             travels in the cookie the server set on /?token=T, and also as a
 *             bearer header while the page's query still carries it.
 *   - events: GET /api/events as server-sent events (event: name, data: JSON).
 *             A stream the bridge ended reconnects by itself, and a reader
 *             that fell behind gets "bridge:shed" where page records went
 *             missing; both reach the page as the event "bridge:resync", on
 *             which what it shows is read afresh (see resyncEvent).
 *   - open:   refused (the dev bridge has no system browser to ask), so the
 *             caller falls back to a new window of the page.
 */

export type EventSink = (name: string, data: unknown) => void;

// Said when events may have been missed (the event stream reconnected, or
// the bridge shed events of a reader that fell behind): a view that follows
// events reads its state again.
export const resyncEvent = 'bridge:resync';

export interface Transport {
  call(id: number, args: unknown[]): Promise<unknown>;
  // The same call's reply envelope as it came, not yet parsed (JSON text, or
  // its bytes), for a caller that parses a large answer off the main thread
  // with unwrapReply. A transport that cannot leaves this out.
  callRaw?(id: number, args: unknown[]): Promise<string | ArrayBuffer | unknown>;
  // Starts delivering events to sink for the given name; further names may be
  // asked for later (server-sent events need one listener per name).
  listen(name: string, sink: EventSink): void;
  // Says that nothing listens for the name any more. A transport that cannot
  // tell the back end leaves this out and keeps delivering the name.
  unlisten?(name: string): void;
  // Resolves when the shell took the address, rejects when it cannot open it.
  openURL(url: string): Promise<void>;
}

// Turns a reply envelope into the result, or throws the method's error text.
export function unwrapReply(reply: unknown): unknown {
  let value = reply;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      throw new Error(`malformed reply: ${reply}`);
    }
  }
  if (value !== null && typeof value === 'object') {
    const env = value as { result?: unknown; error?: unknown };
    if (typeof env.error === 'string' && env.error !== '') throw new Error(env.error);
    if ('result' in env) return env.result;
  }
  throw new Error('malformed reply');
}

function asError(e: unknown): Error {
  if (e instanceof Error) return e;
  if (typeof e === 'string') return new Error(e);
  return new Error(String(e));
}

interface WebKitHandler {
  postMessage(msg: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebKitHandler | undefined> };
    __quorvatelEvents?: (events: [string, unknown][]) => void;
  }
}

export function webkitHandler(): WebKitHandler | undefined {
  return typeof window !== 'undefined' ? window.webkit?.messageHandlers?.quorvatel : undefined;
}

export class WindowTransport implements Transport {
  private sinks = new Set<EventSink>();
  private names = new Set<string>();
  private handler: WebKitHandler;

  constructor(handler: WebKitHandler) {
    this.handler = handler;
    window.__quorvatelEvents = (events) => {
      // A sink that throws spoils only its own event: the rest of the batch
      // still arrives.
      for (const [name, data] of events) {
        for (const s of this.sinks) {
          try {
            s(name, data);
          } catch (e) {
            console.error(`event ${name} failed:`, e);
          }
        }
      }
    };
  }

  async call(id: number, args: unknown[]): Promise<unknown> {
    return unwrapReply(await this.callRaw(id, args));
  }

  async callRaw(id: number, args: unknown[]): Promise<unknown> {
    try {
      return await this.handler.postMessage({ id, args });
    } catch (e) {
      throw asError(e);
    }
  }

  listen(name: string, sink: EventSink): void {
    // The shell delivers every event it was asked for through one global
    // function.
    this.sinks.add(sink);
    if (this.names.has(name)) return;
    this.names.add(name);
    this.tell({ listen: name });
  }

  unlisten(name: string): void {
    if (this.names.delete(name)) this.tell({ unlisten: name });
  }

  // The shell handles the messages in the order they were posted, so a call
  // made after a listen hears the events that follow it.
  private tell(msg: { listen: string } | { unlisten: string }) {
    this.handler
      .postMessage(msg)
      .then((reply) => unwrapReply(reply))
      .catch((e) => console.error('event subscription', msg, e));
  }

  async openURL(url: string): Promise<void> {
    let reply: unknown;
    try {
      reply = await this.handler.postMessage({ openURL: url });
    } catch (e) {
      throw asError(e);
    }
    if (reply && typeof reply === 'object' && typeof (reply as { error?: unknown }).error === 'string') {
      throw new Error((reply as { error: string }).error);
    }
  }
}

export class HttpTransport implements Transport {
  private source: EventSource | null = null;
  private names = new Set<string>();
  private sinks = new Set<EventSink>();
  private token: string | null;

  constructor(private base = '') {
    this.token = typeof location !== 'undefined' ? new URLSearchParams(location.search).get('token') : null;
  }

  async call(id: number, args: unknown[]): Promise<unknown> {
    return unwrapReply(await (await this.post(id, args)).json());
  }

  async callRaw(id: number, args: unknown[]): Promise<ArrayBuffer> {
    return (await this.post(id, args)).arrayBuffer();
  }

  // The call's answer when the bridge took it; its error otherwise.
  private async post(id: number, args: unknown[]): Promise<Response> {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    const res = await fetch(`${this.base}/api/call`, {
      method: 'POST',
      headers,
      credentials: 'same-origin',
      body: JSON.stringify({ id, args }),
    });
    if (res.ok) return res;
    let text = '';
    try {
      const body = (await res.json()) as { error?: unknown };
      if (typeof body.error === 'string') text = body.error;
    } catch {
      // no JSON body: say what the status means
    }
    if (res.status === 401) throw new Error(text || 'unauthorised: open the dev bridge address with its token');
    if (res.status === 404) throw new Error(`unknown method id ${id}`);
    throw new Error(text || `dev bridge answered ${res.status}`);
  }

  listen(name: string, sink: EventSink): void {
    this.sinks.add(sink);
    if (this.names.has(name) || typeof EventSource === 'undefined') return;
    this.names.add(name);
    if (!this.source) {
      this.source = new EventSource(`${this.base}/api/events`, { withCredentials: true });
      // Every open after the first is a reconnect: what came meanwhile is lost.
      let opened = false;
      this.source.addEventListener('open', () => {
        if (opened) this.deliver(resyncEvent, null);
        opened = true;
      });
    }
    if (name === resyncEvent) {
      this.source.addEventListener('bridge:shed', () => this.deliver(resyncEvent, null));
      return;
    }
    this.source.addEventListener(name, (ev) => {
      const raw = (ev as MessageEvent).data;
      let data: unknown = null;
      try {
        data = raw === '' || raw === undefined ? null : JSON.parse(raw);
      } catch {
        data = raw;
      }
      this.deliver(name, data);
    });
  }

  private deliver(name: string, data: unknown) {
    for (const s of this.sinks) s(name, data);
  }

  async openURL(): Promise<void> {
    throw new Error('no system browser behind the dev bridge');
  }
}
