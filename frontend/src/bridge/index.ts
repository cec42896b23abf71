// The single door to the back end: call bound methods by name, listen to
// events, open addresses outside the application. See transport.ts for the
// window-side and dev-bridge contracts.
import { HttpTransport, Transport, WindowTransport, webkitHandler } from './transport';

export type { Transport } from './transport';
export { resyncEvent } from './transport';

const methodPrefix = 'morvenhallow/internal/app.AppService.';

// 32-bit FNV-1a over the UTF-8 bytes of text.
export function fnv1a32(text: string): number {
  let h = 0x811c9dc5;
  for (const b of new TextEncoder().encode(text)) {
    h ^= b;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

const idCache = new Map<string, number>();

// The id under which the back end binds the method of that name.
export function methodId(name: string): number {
  let id = idCache.get(name);
  if (id === undefined) {
    id = fnv1a32(methodPrefix + name);
    idCache.set(name, id);
  }
  return id;
}

let transport: Transport | null = null;
const handlers = new Map<string, Set<(ev: BridgeEvent) => void>>();

export interface BridgeEvent<T = unknown> {
  name: string;
  data: T;
}

function dispatch(name: string, data: unknown) {
  const set = handlers.get(name);
  if (!set) return;
  for (const h of [...set]) {
    try {
      h({ name, data });
    } catch (e) {
      console.error(`event handler for ${name} failed:`, e);
    }
  }
}

function current(): Transport {
  if (!transport) {
    const h = webkitHandler();
    transport = h ? new WindowTransport(h) : new HttpTransport();
  }
  return transport;
}

// Replaces the transport (tests use a small in-memory one). Subscriptions
// made so far are re-attached to the new transport.
export function setTransport(t: Transport | null) {
  transport = t;
  if (t) for (const name of handlers.keys()) t.listen(name, dispatch);
}

// Calls the bound method of that name with positional arguments. Rejects with
// an Error whose message is the method's own error text.
export function call<T = unknown>(name: string, ...args: unknown[]): Promise<T> {
  return current().call(methodId(name), args) as Promise<T>;
}

// The same call's reply as the transport received it, unparsed (see
// Transport.callRaw), or null where the transport cannot give it.
export function callRaw(name: string, ...args: unknown[]): Promise<unknown> | null {
  const t = current();
  return t.callRaw ? t.callRaw(methodId(name), args) : null;
}

// Subscribes to a named event; returns the function that unsubscribes.
export function on<T = unknown>(name: string, handler: (ev: BridgeEvent<T>) => void): () => void {
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
    current().listen(name, dispatch);
  }
  const h = handler as (ev: BridgeEvent) => void;
  set.add(h);
  return () => {
    set!.delete(h);
    // The last subscriber gone: the shell need not send the name any more. A
    // later subscriber makes a new set and asks for it again.
    if (set!.size === 0 && handlers.get(name) === set) {
      handlers.delete(name);
      transport?.unlisten?.(name);
    }
  };
}

// Characters escaped before an address goes to the desktop's opener; the
// URI-component encoding leaves * ( ) ~ ! as they are.
const unsafeChars = /[;|`$\\<>*{}[\]()~! \t]/g;

// The address as it is handed to the system browser, or null when it must not
// be opened at all (blank, "#", relative, or not http/https).
export function externalURL(address: string): string | null {
  const trimmed = address.trim();
  if (trimmed === '' || trimmed === '#') return null;
  let parsed: URL;
  try {
    parsed = new URL(trimmed);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return null;
  return parsed.href.replace(unsafeChars, (c) => encodeURIComponent(c));
}

// Opens an address outside the application: the system browser through the
// window shell, else a new window of the web view.
export async function openExternal(address: string): Promise<void> {
  const url = externalURL(address);
  if (url === null) return;
  try {
    await current().openURL(url);
  } catch {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}
