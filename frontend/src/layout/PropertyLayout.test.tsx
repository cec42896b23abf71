import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import * as Tooltip from '@radix-ui/react-tooltip';
import { describe, expect, it } from 'vitest';
import { AppRoutes } from '../routes';
import { FakeBridge, property } from '../test/fakeBridge';

const props = {
  1: property({ id: 1, name: 'Alpha', url: 'https://alpha.example/' }),
  2: property({ id: 2, name: 'Beta', url: 'https://beta.example/' }),
} as Record<number, ReturnType<typeof property>>;

function backend() {
  return new FakeBridge({
    ListProperties: () => [props[2], props[1]],
    GetProperty: (id: number) => {
      if (!props[id]) throw new Error('sql: no rows in result set');
      return props[id];
    },
    GetScrapeResult: (id: string) => {
      if (id !== 'known') throw new Error('sql: no rows in result set');
      return { result: { ID: 'known', URL: 'https://beta.example/a', Title: 'About Beta' }, property_id: 2, in_sitemap: false };
    },
    StartCrawl: () => null,
  });
}

async function renderAt(path: string) {
  await act(async () => {
    render(
      <Tooltip.Provider>
        <MemoryRouter initialEntries={[path]}>
          <AppRoutes />
        </MemoryRouter>
      </Tooltip.Provider>,
    );
  });
}

const crumbs = () =>
  within(screen.getByRole('navigation', { name: 'Breadcrumb' }))
    .getAllByRole('listitem')
    .map((li) => li.textContent);

const click = async (el: HTMLElement) => {
  await act(async () => {
    fireEvent.click(el);
  });
};

describe('property layout', () => {
  it.each([
    ['/property/1', ['Properties', 'Alpha', 'Dashboard']],
    ['/property/1/robots', ['Properties', 'Alpha', 'robots.txt']],
    ['/property/2/page/known', ['Properties', 'Beta', 'Webpages', 'About Beta']],
    ['/property/2/page/missing', ['Properties', 'Beta', 'Webpages', 'Page']],
    ['/page/known', ['Properties', 'Beta', 'Webpages', 'About Beta']],
    ['/page/missing', ['Properties', 'Webpages', 'Page']],
    ['/property/99', ['Properties', 'Property not found']],
  ])('%s shows the breadcrumb %j', async (path, want) => {
    backend();
    await renderAt(path);
    expect(crumbs()).toEqual(want);
  });

  it('links the property name to Webpages while a page is shown', async () => {
    backend();
    await renderAt('/page/known');
    const nav = screen.getByRole('navigation', { name: 'Breadcrumb' });
    expect(within(nav).getByText('Beta').getAttribute('href')).toBe('/property/2/results');
    expect(within(nav).getByText('Webpages').getAttribute('href')).toBe('/property/2/results');
    expect(screen.getByRole('link', { name: 'Webpages', current: 'page' })).toBeTruthy();
  });

  it('shows a renamed property through property:updated', async () => {
    const fake = backend();
    await renderAt('/property/1/reports');
    props[1] = { ...props[1], name: 'Alpha Renamed' };
    await act(async () => fake.emit('property:updated', 2));
    expect(crumbs()[1]).toBe('Alpha');
    await act(async () => fake.emit('property:updated', 1));
    expect(crumbs()[1]).toBe('Alpha Renamed');
    props[1] = { ...props[1], name: 'Alpha' };
  });

  it('restores the remembered property on Back and counts Forward steps', async () => {
    const fake = backend();
    await renderAt('/property/1');
    await click(screen.getByRole('link', { name: 'Reports' }));
    expect(crumbs()).toEqual(['Properties', 'Alpha', 'Reports']);
    const forward = screen.getByRole('button', { name: 'Forward' }) as HTMLButtonElement;
    expect(forward.disabled).toBe(true);
    const reads = fake.callsOf('GetProperty').length;

    await click(screen.getByRole('button', { name: 'Back' }));
    expect(crumbs()).toEqual(['Properties', 'Alpha', 'Dashboard']);
    expect(fake.callsOf('GetProperty').length).toBe(reads);
    expect(forward.disabled).toBe(false);

    await click(forward);
    expect(crumbs()).toEqual(['Properties', 'Alpha', 'Reports']);
    expect(forward.disabled).toBe(true);

    await click(screen.getByRole('button', { name: 'Back' }));
    expect(forward.disabled).toBe(false);
    await click(screen.getByRole('link', { name: 'Sitemaps' }));
    // The page loads on first use, so the new step counts once it is shown.
    await waitFor(() => expect(crumbs()).toEqual(['Properties', 'Alpha', 'Sitemaps']));
    await waitFor(() => expect(forward.disabled).toBe(true));
  });

  it('switches property from the switcher menu', async () => {
    backend();
    await renderAt('/property/1');
    const trigger = screen.getByRole('button', { name: 'Switch property' });
    expect(trigger.textContent).toContain('Alpha');
    await act(async () => {
      fireEvent.pointerDown(trigger, { button: 0, ctrlKey: false, pointerType: 'mouse' });
    });
    expect(screen.getByText('Switch property')).toBeTruthy();
    await click(screen.getByRole('menuitem', { name: 'Beta' }));
    expect(crumbs()).toEqual(['Properties', 'Beta', 'Dashboard']);
  });

  it('offers no competitor crawl among the properties to switch to', async () => {
    const fake = backend();
    const rival = property({ id: 5, name: 'Competitor \u00b7 rival.test', url: 'https://rival.test/' });
    fake.handle('ListProperties', () => [rival, props[2], props[1]]);
    await renderAt('/property/1');
    await act(async () => {
      fireEvent.pointerDown(screen.getByRole('button', { name: 'Switch property' }), { button: 0, ctrlKey: false, pointerType: 'mouse' });
    });
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).not.toContain('Competitor · rival.test');
    expect(screen.getByRole('menuitem', { name: 'Beta' })).toBeTruthy();
  });

  it('collapses the sidebar to icons with Ctrl+B', async () => {
    backend();
    await renderAt('/property/1');
    const sidebar = screen.getByTestId('sidebar');
    expect(sidebar.className).not.toContain('collapsed');
    expect(within(sidebar).getByText('Start crawl')).toBeTruthy();
    await act(async () => {
      fireEvent.keyDown(window, { key: 'b', ctrlKey: true });
    });
    expect(sidebar.className).toContain('collapsed');
    expect(within(sidebar).getByRole('button', { name: 'Start crawl' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Reports' })).toBeTruthy();
    await act(async () => {
      fireEvent.keyDown(window, { key: 'B', metaKey: true });
    });
    expect(sidebar.className).not.toContain('collapsed');
  });

  it('turns into a sheet on a narrow window', async () => {
    const width = window.innerWidth;
    window.innerWidth = 600;
    try {
      backend();
      await renderAt('/property/1');
      expect(screen.queryByTestId('sidebar')).toBeNull();
      expect(screen.queryByRole('link', { name: 'Reports' })).toBeNull();
      await click(screen.getByRole('button', { name: 'Toggle sidebar' }));
      const sheet = screen.getByRole('dialog');
      await click(within(sheet).getByRole('link', { name: 'Reports' }));
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(crumbs()).toEqual(['Properties', 'Alpha', 'Reports']);
      await act(async () => {
        fireEvent.keyDown(window, { key: 'b', ctrlKey: true });
      });
      expect(screen.getByRole('dialog')).toBeTruthy();
    } finally {
      window.innerWidth = width;
    }
  });

  it('hides the crawl bar for a property without an address', async () => {
    props[3] = property({ id: 3, name: 'Gamma', url: '' });
    backend();
    await renderAt('/property/3');
    expect(crumbs()[1]).toBe('Gamma');
    expect(screen.queryByText('Start crawl')).toBeNull();
    delete props[3];
  });
});

describe('per-property page state', () => {
  it('forgets one property\'s export when another property is shown on the same page', async () => {
    const fake = backend();
    fake.handle('GetPropertyEntities', () => ({ entities: [], total: 1, page: 1, limit: 1 }));
    fake.handle('GetTopicCoverageForProperty', () => []);
    fake.handle('ExportAnalyticsSectionCSV', (id: number) => `/home/u/Downloads/topics-${id}.csv`);
    await renderAt('/property/1/entities');
    // The topic coverage's export (the entity list has one of its own).
    const topicExport = async () => (await screen.findAllByRole('button', { name: /Export CSV/ }, { timeout: 30_000 }))[1];
    await click(await topicExport());
    expect(screen.getByText(/topics-1\.csv/)).toBeTruthy();

    await act(async () => fake.emit('app:navigate', '/property/2/entities'));
    expect(crumbs()).toEqual(['Properties', 'Beta', 'Entities']);
    expect(screen.queryByText(/topics-1\.csv/)).toBeNull();
    expect(await topicExport()).toBeTruthy();
  });
});

describe('routes', () => {
  it('follows app:navigate with a non-empty text and ignores anything else', async () => {
    const fake = backend();
    await renderAt('/add-property');
    await act(async () => fake.emit('app:navigate', 42));
    await act(async () => fake.emit('app:navigate', ''));
    expect(screen.getByText('Site details')).toBeTruthy();
    await act(async () => fake.emit('app:navigate', '/property/2'));
    expect(crumbs()).toEqual(['Properties', 'Beta', 'Dashboard']);
  });

  it.each(['/property/999', '/property/999/entities'])(
    '%s names no other property and leads back to the list',
    async (path) => {
      const fake = backend();
      await renderAt(path);
      expect(screen.getByText('Property not found', { selector: '.empty-title' })).toBeTruthy();
      expect(crumbs()).toEqual(['Properties', 'Property not found']);
      expect(screen.getByText('No property has the id 999. It may have been deleted.')).toBeTruthy();
      expect(screen.queryByText('sql: no rows in result set')).toBeNull();
      const switcher = screen.getByRole('button', { name: 'Switch property' });
      expect(switcher.textContent).not.toMatch(/Alpha|Beta/);
      expect(switcher.textContent).toContain('Choose a property');
      // No page of a property is drawn for it, so none asks for its data.
      expect(fake.callsOf('GetPropertyEntities')).toEqual([]);
      await click(screen.getByText('Back to properties'));
      expect(screen.queryByText('Property not found')).toBeNull();
      expect(fake.callsOf('ListProperties').length).toBeGreaterThan(0);
    },
  );

  it('says why a property that exists could not be read', async () => {
    backend().handle('GetProperty', () => {
      throw new Error('database is locked');
    });
    await renderAt('/property/1');
    expect(screen.getByText('Could not load the property')).toBeTruthy();
    expect(screen.getByText('database is locked')).toBeTruthy();
  });

  it('shows Page not found for an unknown path', async () => {
    backend();
    await renderAt('/nowhere/at/all');
    expect(screen.getByText('Page not found')).toBeTruthy();
    expect(screen.getByText('The page at /nowhere/at/all could not be found.')).toBeTruthy();
    await click(screen.getByText('Add property'));
    expect(screen.getByText('Site details')).toBeTruthy();
  });
});
