import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { call, externalURL, methodId, on, openExternal } from './index';
import { CreateProperty, GetScrapeResult, ListProperties } from './api';
import { HttpTransport, WindowTransport, unwrapReply } from './transport';
import { FakeBridge, property } from '../test/fakeBridge';

describe('method ids', () => {
  it.each([
    ['StartCrawl', 2431588212],
    ['ListProperties', 649758450],
  ])('%s is %i', (name, id) => {
    expect(methodId(name)).toBe(id);
  });
});

describe('calls', () => {
  it('sends positional arguments and decodes the result', async () => {
    const fake = new FakeBridge({ CreateProperty: (name: string, url: string) => property({ id: 9, name, url }) });
    const p = await CreateProperty('Blog', 'https://blog.example/');
    expect(fake.callsOf('CreateProperty')).toEqual([['Blog', 'https://blog.example/']]);
    expect(p.id).toBe(9);
    expect(p.gsc_site_url).toEqual({ String: '', Valid: false });
  });

  it('rejects with the method error text', async () => {
    new FakeBridge({
      CreateProperty: () => {
        throw new Error('URL must use http or https');
      },
    });
    await expect(CreateProperty('a', 'ftp://x')).rejects.toThrow('URL must use http or https');
  });

  it('turns absent lists and nullable texts into empty values', async () => {
    new FakeBridge({
      ListProperties: () => null,
      GetScrapeResult: () => ({ result: { ID: 'p1', URL: 'https://e/', Title: 'T' }, property_id: 4, in_sitemap: false }),
    });
    expect(await ListProperties()).toEqual([]);
    const page = await GetScrapeResult('p1');
    expect(page.sitemap_sources).toEqual([]);
    expect(page.result.seo_verification_errors).toEqual([]);
    expect(page.result.redirect_chain).toEqual([]);
    expect(page.property_id).toBe(4);
  });
});

describe('events', () => {
  it('delivers data to subscribers until they unsubscribe', () => {
    const fake = new FakeBridge();
    const seen: unknown[] = [];
    const off = on('property:updated', (ev) => seen.push(ev.data));
    fake.emit('property:updated', 3);
    fake.emit('property:deleted', 3);
    off();
    fake.emit('property:updated', 4);
    expect(seen).toEqual([3]);
  });

  it('asks for a name once and lets it go with its last subscriber', () => {
    const fake = new FakeBridge();
    const asked = () => fake.subscriptions.filter((s) => s.endsWith(' test:page'));
    const seen: unknown[] = [];
    const first = on('test:page', () => {});
    const second = on('test:page', (ev) => seen.push(ev.data));
    first();
    first();
    expect(asked()).toEqual(['listen test:page']);
    fake.emit('test:page', 1);
    second();
    expect(asked()).toEqual(['listen test:page', 'unlisten test:page']);
    first();
    const again = on('test:page', (ev) => seen.push(ev.data));
    fake.emit('test:page', 2);
    again();
    expect(asked()).toEqual(['listen test:page', 'unlisten test:page', 'listen test:page', 'unlisten test:page']);
    expect(seen).toEqual([1, 2]);
  });
});

describe('openExternal', () => {
  it.each([
    ['#', null],
    ['   ', null],
    ['mailto:someone@example.com', null],
    ['/relative/path', null],
    ['javascript:alert(1)', null],
    ['  https://example.com/a  ', 'https://example.com/a'],
    ['https://example.com/a b|c', 'https://example.com/a%20b%7Cc'],
    ['https://example.com/x;y$z`q', 'https://example.com/x%3By%24z%60q'],
    ['https://example.com/(a)*~!', 'https://example.com/(a)*~!'],
    ['https://example.com/[a]{b}', 'https://example.com/%5Ba%5D%7Bb%7D'],
    ['http://example.com/?q=<b>\\', 'http://example.com/?q=%3Cb%3E%5C'],
  ])('%j gives %j', (input, want) => {
    expect(externalURL(input)).toBe(want);
  });

  it('asks the shell, and falls back to a new window when the shell fails', async () => {
    const fake = new FakeBridge();
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal('https://example.com/a b');
    expect(fake.opened).toEqual(['https://example.com/a%20b']);
    expect(open).not.toHaveBeenCalled();

    fake.openFails = true;
    await openExternal('https://example.com/x');
    expect(open).toHaveBeenCalledWith('https://example.com/x', '_blank', 'noopener,noreferrer');

    await openExternal('#');
    expect(open).toHaveBeenCalledTimes(1);
    open.mockRestore();
  });
});

describe('window transport', () => {
  afterEach(() => {
    delete window.webkit;
    delete window.__quorvatelEvents;
  });

  it('posts {id, args}, reads both reply forms and carries events', async () => {
    const posted: unknown[] = [];
    const postMessage = vi.fn(async (msg: { id?: number; openURL?: string; listen?: string; unlisten?: string }) => {
      posted.push(msg);
      if (msg.openURL) return null;
      if (msg.listen || msg.unlisten) return { result: null };
      if (msg.id === methodId('GetAppVersion')) return '{"result":"0.1.0"}';
      if (msg.id === methodId('ListProperties')) return { result: [] };
      throw new Error('invalid property id');
    });
    const t = new WindowTransport({ postMessage });
    expect(await t.call(methodId('GetAppVersion'), [])).toBe('0.1.0');
    expect(await t.call(methodId('ListProperties'), [])).toEqual([]);
    await expect(t.call(methodId('GetProperty'), [0])).rejects.toThrow('invalid property id');
    expect(posted[2]).toEqual({ id: methodId('GetProperty'), args: [0] });

    const seen: [string, unknown][] = [];
    t.listen('crawl:start', (name, data) => {
      if (name === 'crawl:progress') throw new Error('a failing handler');
      seen.push([name, data]);
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.__quorvatelEvents!([
      ['crawl:start', { url: 'https://e/' }],
      ['crawl:progress', null],
      ['crawl:complete', { total: 1 }],
    ]);
    error.mockRestore();
    expect(seen).toEqual([
      ['crawl:start', { url: 'https://e/' }],
      ['crawl:complete', { total: 1 }],
    ]);

    await t.openURL('https://e/');
    expect(posted[3]).toEqual({ listen: 'crawl:start' });
    expect(posted[4]).toEqual({ openURL: 'https://e/' });
  });

  it('tells the shell each name it listens for once, and when it stops', () => {
    const posted: unknown[] = [];
    const t = new WindowTransport({
      postMessage: async (msg) => {
        posted.push(msg);
        return { result: null };
      },
    });
    const sink = () => {};
    t.listen('crawl:result', sink);
    t.listen('crawl:result', sink);
    t.listen('crawl:complete', sink);
    t.unlisten('crawl:result');
    t.unlisten('crawl:result');
    t.listen('crawl:result', sink);
    expect(posted).toEqual([
      { listen: 'crawl:result' },
      { listen: 'crawl:complete' },
      { unlisten: 'crawl:result' },
      { listen: 'crawl:result' },
    ]);
  });

  it('reads an error envelope as the failure', () => {
    expect(() => unwrapReply({ error: 'app not initialised' })).toThrow('app not initialised');
    expect(() => unwrapReply('not json')).toThrow('malformed reply');
    expect(unwrapReply('{"result":null}')).toBeNull();
  });
});

describe('dev bridge transport', () => {
  it('speaks POST /api/call over loopback', async () => {
    const bodies: unknown[] = [];
    const server = http.createServer((req, res) => {
      let raw = '';
      req.on('data', (c) => (raw += c));
      req.on('end', () => {
        const body = JSON.parse(raw);
        bodies.push(body);
        res.setHeader('Content-Type', 'application/json');
        if (body.id === methodId('GetAppVersion')) {
          res.end(JSON.stringify({ result: '0.1.0' }));
        } else if (body.id === methodId('GetProperty')) {
          res.end(JSON.stringify({ error: 'sql: no rows in result set' }));
        } else if (body.id === 0) {
          res.statusCode = 400;
          res.end(JSON.stringify({ error: 'body must be {"id": <method id>, "args": [...]}' }));
        } else {
          res.statusCode = 404;
          res.end('{}');
        }
      });
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    const { port } = server.address() as AddressInfo;
    try {
      const t = new HttpTransport(`http://127.0.0.1:${port}`);
      expect(await t.call(methodId('GetAppVersion'), [])).toBe('0.1.0');
      await expect(t.call(methodId('GetProperty'), [5])).rejects.toThrow('sql: no rows in result set');
      await expect(t.call(123, [])).rejects.toThrow('unknown method id 123');
      await expect(t.call(0, [])).rejects.toThrow('body must be {"id": <method id>, "args": [...]}');
      expect(bodies[1]).toEqual({ id: methodId('GetProperty'), args: [5] });
      // The unparsed reply: the answer's bytes when the bridge took the call,
      // the same errors when it did not.
      const raw = await t.callRaw(methodId('GetAppVersion'), []);
      expect(unwrapReply(new TextDecoder().decode(raw))).toBe('0.1.0');
      const failed = new TextDecoder().decode(await t.callRaw(methodId('GetProperty'), [5]));
      expect(() => unwrapReply(failed)).toThrow('sql: no rows in result set');
      await expect(t.callRaw(123, [])).rejects.toThrow('unknown method id 123');
      await expect(t.callRaw(0, [])).rejects.toThrow('body must be {"id": <method id>, "args": [...]}');
    } finally {
      server.close();
    }
  });
});

describe('dev bridge events', () => {
  // Stands in for the browser's EventSource: a test fires what the stream
  // would carry.
  class StubSource {
    static last: StubSource;
    listeners = new Map<string, ((ev: unknown) => void)[]>();
    constructor(public url: string) {
      StubSource.last = this;
    }
    addEventListener(name: string, fn: (ev: unknown) => void) {
      this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn]);
    }
    fire(name: string, data?: string) {
      for (const fn of this.listeners.get(name) ?? []) fn({ data });
    }
  }
  afterEach(() => vi.unstubAllGlobals());

  it('says when events may have been missed: a reconnect, or records the bridge shed', () => {
    vi.stubGlobal('EventSource', StubSource);
    const t = new HttpTransport('http://127.0.0.1:1');
    const got: string[] = [];
    const sink = (name: string, data: unknown) => got.push(`${name} ${JSON.stringify(data)}`);
    t.listen('crawl:stopped', sink);
    t.listen('bridge:resync', sink);
    const src = StubSource.last;
    src.fire('open');
    src.fire('crawl:stopped', '');
    src.fire('open'); // the stream came back after the bridge ended it
    src.fire('bridge:shed', 'null');
    expect(got).toEqual(['crawl:stopped null', 'bridge:resync null', 'bridge:resync null']);
  });
});

describe('call', () => {
  it('uses the method name for the id', async () => {
    const fake = new FakeBridge({ StopCrawl: () => null });
    await call('StopCrawl');
    expect(fake.callsOf('StopCrawl')).toEqual([[]]);
  });
});
