// An in-memory transport: answers calls by method name and lets a test send
// events the way the shell would.
import { methodId, setTransport, type Transport } from '../bridge';
import type { EventSink } from '../bridge/transport';

type Handler = (...args: any[]) => unknown;

export class FakeBridge implements Transport {
  calls: { name: string; args: unknown[] }[] = [];
  opened: string[] = [];
  openFails = false;
  private methods = new Map<number, { name: string; fn: Handler }>();
  private sinks = new Set<EventSink>();

  constructor(methods: Record<string, Handler> = {}) {
    for (const [name, fn] of Object.entries(methods)) this.handle(name, fn);
    setTransport(this);
  }

  // A handler's return value is the result; a throw or rejection is the
  // method's failure.
  handle(name: string, fn: Handler) {
    this.methods.set(methodId(name), { name, fn });
    return this;
  }

  async call(id: number, args: unknown[]): Promise<unknown> {
    const m = this.methods.get(id);
    if (!m) throw new Error(`no fake for method id ${id}`);
    this.calls.push({ name: m.name, args });
    return JSON.parse(JSON.stringify((await m.fn(...args)) ?? null));
  }

  callsOf(name: string) {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  // What the front end asked of the transport, as "listen <name>" and
  // "unlisten <name>".
  subscriptions: string[] = [];

  listen(name: string, sink: EventSink) {
    this.sinks.add(sink);
    this.subscriptions.push(`listen ${name}`);
  }

  unlisten(name: string) {
    this.subscriptions.push(`unlisten ${name}`);
  }

  emit(name: string, data: unknown = null) {
    for (const s of this.sinks) s(name, data);
  }

  async openURL(url: string) {
    if (this.openFails) throw new Error('no browser');
    this.opened.push(url);
  }
}

// A promise with its resolve and reject, for calls a test answers later.
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function property(over: Partial<Record<string, unknown>> = {}) {
  return {
    id: 1,
    uuid: '00000000-0000-5000-8000-000000000001',
    name: 'Example',
    url: 'https://example.com/',
    icon: 'Globe',
    gsc_site_url: { String: '', Valid: false },
    ga_property_id: { String: '', Valid: false },
    created_at: '2026-01-01T00:00:00Z',
    ...over,
  };
}
