import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CrawlBar } from './CrawlBar';
import { statusEveryMs, statusLine } from './crawlBar';
import { decodeProperty } from '../bridge/decode';
import { FakeBridge, property } from '../test/fakeBridge';

const progress = () => {
  const bar = screen.queryByRole('progressbar');
  return bar ? Number(bar.getAttribute('aria-valuenow')) : 0;
};

describe('crawl bar', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    fake = new FakeBridge({ StartCrawl: () => null, StopCrawl: () => null });
  });
  afterEach(() => vi.useRealTimers());

  const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it('creeps to 80 in 80 s, holds there, and shows 100 for 800 ms after a stop', () => {
    render(<CrawlBar property={decodeProperty(property())} />);
    expect(screen.queryByRole('progressbar')).toBeNull();
    act(() => fake.emit('crawl:start', { url: 'https://example.com/' }));
    expect(screen.getByText('Stop')).toBeTruthy();
    advance(40_000);
    expect(progress()).toBe(40);
    advance(40_000);
    expect(progress()).toBe(80);
    advance(120_000);
    expect(progress()).toBe(80);

    act(() => fake.emit('crawl:stopped', null));
    expect(progress()).toBe(100);
    advance(799);
    expect(progress()).toBe(100);
    advance(1);
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByText('Start crawl')).toBeTruthy();
  });

  it('keeps the reason of a crawl that stopped by itself until the next start', () => {
    render(<CrawlBar property={decodeProperty(property())} />);
    act(() => fake.emit('crawl:start', { url: 'https://example.com/' }));
    act(() => fake.emit('crawl:progress', { url: 'https://example.com/a' }));
    const why = 'Crawl stopped: the disk that holds the database has 12 MiB free.';
    act(() => fake.emit('crawl:stopped', { msg: why, reason: 'disk_full' }));
    advance(5000);
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByText(why)).toBeTruthy();
    act(() => fake.emit('crawl:start', {}));
    expect(screen.queryByText(why)).toBeNull();
  });

  it('restarts from 0 on a new start and finishes on complete', () => {
    render(<CrawlBar property={decodeProperty(property())} />);
    act(() => fake.emit('crawl:start', {}));
    advance(10_000);
    expect(progress()).toBe(10);
    act(() => fake.emit('crawl:start', {}));
    expect(screen.queryByRole('progressbar')).toBeNull();
    advance(1000);
    expect(progress()).toBe(1);
    act(() => fake.emit('crawl:complete', { total: 3 }));
    expect(progress()).toBe(100);
    advance(800);
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('names the property crawling when it is not the one shown', async () => {
    fake.handle('GetProperty', (id: number) => property({ id, name: 'Python docs', url: 'https://docs.python.example/' }));
    render(<CrawlBar property={decodeProperty(property({ id: 7 }))} />);
    await act(async () => fake.emit('crawl:start', { url: 'https://docs.python.example/', property_id: 9 }));
    expect(fake.callsOf('GetProperty')).toEqual([[9]]);
    expect(screen.getByText('Crawling Python docs')).toBeTruthy();
    act(() => fake.emit('crawl:complete', { total: 1, property_id: 9 }));
    advance(800);
    expect(screen.queryByText(/Crawling Python docs/)).toBeNull();

    // Its own crawl needs no name.
    await act(async () => fake.emit('crawl:start', { url: 'https://example.com/', property_id: 7 }));
    expect(screen.getByText('Stop')).toBeTruthy();
    expect(screen.queryByText(/^Crawling /)).toBeNull();
    expect(fake.callsOf('GetProperty')).toHaveLength(1);
  });

  it('shows the progress line with the full text as tooltip', () => {
    render(<CrawlBar property={decodeProperty(property())} />);
    act(() => fake.emit('crawl:start', {}));
    act(() => fake.emit('crawl:progress', { stage: 'request', url: 'https://example.com/a' }));
    expect(screen.getByTitle('https://example.com/a').textContent).toBe('https://example.com/a');
    act(() => fake.emit('crawl:progress', { stage: 'auth', msg: 'Form login failed: timeout' }));
    advance(statusEveryMs);
    expect(screen.getByText('Form login failed: timeout')).toBeTruthy();
  });

  it('shows a burst of progress as its first and then its latest line, at most every statusEveryMs', () => {
    render(<CrawlBar property={decodeProperty(property())} />);
    act(() => fake.emit('crawl:start', {}));
    const page = (n: number) => act(() => fake.emit('crawl:progress', { stage: 'response', url: `https://example.com/${n}` }));
    const shown = () => document.querySelector('.crawl-status')?.textContent;
    page(1);
    expect(shown()).toBe('https://example.com/1');
    for (let n = 2; n <= 40; n++) page(n);
    advance(statusEveryMs - 1);
    expect(shown()).toBe('https://example.com/1');
    advance(1);
    expect(shown()).toBe('https://example.com/40');
    // Quiet for a while: the next line shows at once.
    advance(5 * statusEveryMs);
    page(41);
    expect(shown()).toBe('https://example.com/41');
    // A line still waiting when the crawl ends is not shown on the ended bar.
    page(42);
    act(() => fake.emit('crawl:complete', {}));
    advance(statusEveryMs);
    expect(shown()).toBe('https://example.com/41');
  });

  it('starts with the property id and address, and stays idle until crawl:start', async () => {
    fake.handle('StartCrawl', () => {
      throw new Error('boom');
    });
    render(<CrawlBar property={decodeProperty(property({ id: 7, url: 'https://seven.example/' }))} />);
    await act(async () => {
      fireEvent.click(screen.getByText('Start crawl'));
    });
    expect(fake.callsOf('StartCrawl')).toEqual([[7, 'https://seven.example/']]);
    expect(screen.getByText('Start crawl')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();

    act(() => fake.emit('crawl:start', {}));
    await act(async () => {
      fireEvent.click(screen.getByText('Stop'));
    });
    expect(fake.callsOf('StopCrawl')).toEqual([[]]);
  });
});

describe('crawl bar and another property\'s crawl', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = new FakeBridge({
      StartCrawl: () => null,
      StopCrawl: () => null,
      GetProperty: (id: number) => property({ id, name: 'Python docs', url: 'https://docs.python.example/' }),
    });
  });
  afterEach(() => {
    act(() => fake.emit('crawl:complete', { total: 1, property_id: 9 }));
    vi.restoreAllMocks();
  });

  it('a bar mounted during the crawl knows it, and starting over it says which crawl ends and asks', async () => {
    const shown = decodeProperty(property({ id: 7, name: 'Shop', url: 'https://shop.example/' }));
    render(<CrawlBar property={shown} />);
    await act(async () => fake.emit('crawl:start', { url: 'https://docs.python.example/', property_id: 9 }));
    // The dashboard's own bar opens while the crawl runs.
    const { container } = render(<CrawlBar property={shown} />);
    const bar = within(container);
    await act(async () => {});
    expect(bar.getByText('Crawling Python docs')).toBeTruthy();
    expect(bar.getByText('Stop')).toBeTruthy();

    const asked: string[] = [];
    let answer = false;
    vi.spyOn(window, 'confirm').mockImplementation((text?: string) => {
      asked.push(String(text));
      return answer;
    });
    await act(async () => fireEvent.click(bar.getByText('Start crawl')));
    expect(asked).toEqual(['A crawl of Python docs is running. Starting a crawl of Shop ends it. Start anyway?']);
    expect(fake.callsOf('StartCrawl')).toEqual([]);
    answer = true;
    await act(async () => fireEvent.click(bar.getByText('Start crawl')));
    expect(fake.callsOf('StartCrawl')).toEqual([[7, 'https://shop.example/']]);
  });

  // A page opened while a crawl runs heard no start: the bar reads the crawl
  // from the back end, and a stop it missed (the event stream dropped and
  // came back) is read too, as is a crawl it learns of from any event.
  it.each([
    ['the crawl running when it opens', 'status'],
    ['a crawl it hears of only through progress', 'progress'],
  ])('a bar knows %s, offers Stop and asks before starting over it', async (_, how) => {
    let crawling = how === 'status';
    fake.handle('GetCrawlStatus', () => ({ running: crawling, property_id: crawling ? 9 : 0, url: '' }));
    const shown = decodeProperty(property({ id: 7, name: 'Shop', url: 'https://shop.example/' }));
    const { container } = render(<CrawlBar property={shown} />);
    const bar = within(container);
    await act(async () => {});
    if (how === 'progress') {
      expect(bar.getByText('Start crawl')).toBeTruthy();
      crawling = true;
      await act(async () => fake.emit('crawl:progress', { stage: 'request', url: 'https://docs.python.example/a', property_id: 9 }));
    }
    expect(bar.getByText('Crawling Python docs')).toBeTruthy();
    expect(bar.getByText('Stop')).toBeTruthy();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await act(async () => fireEvent.click(bar.getByText('Start crawl')));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(fake.callsOf('StartCrawl')).toEqual([]);

    // The stop was sent while the stream was away: the bar learns of it when
    // the stream is back.
    crawling = false;
    await act(async () => fake.emit('bridge:resync'));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 850));
    });
    expect(bar.getByText('Start crawl')).toBeTruthy();
    expect(bar.queryByText('Stop')).toBeNull();
  });

  it('an answer asked for before a crawl event does not undo the event', async () => {
    let answer!: (v: unknown) => void;
    fake.handle('GetCrawlStatus', () => new Promise((r) => (answer = r)));
    const { container } = render(<CrawlBar property={decodeProperty(property({ id: 7 }))} />);
    const bar = within(container);
    await act(async () => fake.emit('crawl:start', { url: 'https://docs.python.example/', property_id: 9 }));
    await act(async () => answer({ running: false, property_id: 0, url: '' }));
    expect(bar.getByText('Stop')).toBeTruthy();
  });

  it('a crawl that ends while no bar is mounted leaves the next bar idle', async () => {
    const first = render(<CrawlBar property={decodeProperty(property({ id: 7 }))} />);
    await act(async () => fake.emit('crawl:start', { url: 'https://docs.python.example/', property_id: 9 }));
    first.unmount();
    act(() => fake.emit('crawl:complete', { total: 1, property_id: 9 }));
    render(<CrawlBar property={decodeProperty(property({ id: 7 }))} />);
    expect(screen.getByText('Start crawl')).toBeTruthy();
    expect(screen.queryByText('Stop')).toBeNull();
  });

  it('its own crawl starts without asking', async () => {
    const confirm = vi.spyOn(window, 'confirm');
    render(<CrawlBar property={decodeProperty(property({ id: 9 }))} />);
    await act(async () => fireEvent.click(screen.getByText('Start crawl')));
    expect(confirm).not.toHaveBeenCalled();
    expect(fake.callsOf('StartCrawl')).toHaveLength(1);
  });

  it('reads the entity extraction of the property shown when it opens and after missed events', async () => {
    vi.useRealTimers();
    const stored = [{ property_id: 7, total: 1170, queued: 1170, found: 0, none: 0, failed: 0, stopped: 0, ahead: 800 }];
    fake.handle('GetEntityExtractionStatus', () => stored[0]);
    render(<CrawlBar property={decodeProperty(property({ id: 7 }))} />);
    await act(async () => {});
    expect(screen.getByText('Extracting entities: 0 of 1,170 pages · waiting: 800 pages of another property go first')).toBeTruthy();
    stored[0] = { property_id: 7, total: 498, queued: 0, found: 6, none: 0, failed: 0, stopped: 492, ahead: 0 };
    await act(async () => fake.emit('bridge:resync'));
    expect(
      screen.getByText('Entities extracted from 6 pages: 6 with entities, 0 with none · 492 pages not read: the crawl was stopped before they were'),
    ).toBeTruthy();
    expect(fake.callsOf('GetEntityExtractionStatus')).toEqual([[7], [7]]);
  });

  it('shows the entity extraction of the property shown', () => {
    render(<CrawlBar property={decodeProperty(property({ id: 7 }))} />);
    const status = (queued: number, id = 7) => ({ property_id: id, total: 1170, queued, found: 1000, none: 150, failed: 20 });
    act(() => fake.emit('entities:progress', status(558)));
    expect(screen.getByText('Extracting entities: 612 of 1,170 pages')).toBeTruthy();
    act(() => fake.emit('entities:progress', status(3, 9)));
    expect(screen.getByText('Extracting entities: 612 of 1,170 pages')).toBeTruthy();
    act(() => fake.emit('entities:progress', status(0)));
    expect(screen.getByText('Entities extracted from 1,170 pages: 1,000 with entities, 150 with none, 20 failed')).toBeTruthy();
  });
});

describe('status line', () => {
  it.each([
    [{ url: 'https://e/', msg: 'm' }, 'https://e/'],
    [{ url: '', msg: 'm' }, 'm'],
    [{ stage: 'response' }, 'Crawling…'],
    [null, 'Crawling…'],
  ])('%j gives %j', (data, want) => {
    expect(statusLine(data)).toBe(want);
  });
});
