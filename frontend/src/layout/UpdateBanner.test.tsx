import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { UpdateBanner, dismissedKey } from './UpdateBanner';
import { vendorSite } from '../components/help';
import { FakeBridge } from '../test/fakeBridge';

const info = (latest: string, over: Record<string, unknown> = {}) => ({
  current_version: '0.1.0',
  latest_version: latest,
  update_available: true,
  ...over,
});

async function mount() {
  await act(async () => {
    render(<UpdateBanner />);
  });
}

describe('update banner', () => {
  it('stays dismissed for the dismissed version and comes back for a newer one', async () => {
    const fake = new FakeBridge({ CheckForUpdates: () => info('1.4.0', { release_notes: 'Faster crawls' }) });
    await mount();
    expect(screen.getByRole('status').textContent).toContain('Quorvatel 1.4.0 is available (you have 0.1.0)');
    expect(screen.getByText('Faster crawls')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss update notification' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(localStorage.getItem(dismissedKey)).toBe('1.4.0');

    document.body.innerHTML = '';
    await mount();
    expect(screen.queryByRole('status')).toBeNull();

    fake.handle('CheckForUpdates', () => info('1.5.0'));
    document.body.innerHTML = '';
    await mount();
    expect(screen.getByRole('status').textContent).toContain('Quorvatel 1.5.0 is available');
    expect(fake.callsOf('CheckForUpdates')).toHaveLength(3);
  });

  it.each([
    ['no update', info('0.1.0', { update_available: false })],
    ['empty latest version', info('', { update_available: true })],
    ['a failed check', info('', { update_available: false, error: 'update check failed (404)' })],
  ])('shows nothing for %s', async (_name, answer) => {
    new FakeBridge({ CheckForUpdates: () => answer });
    await mount();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows nothing when the call itself fails', async () => {
    new FakeBridge({
      CheckForUpdates: () => {
        throw new Error('unknown method');
      },
    });
    await mount();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    ['  https://dl.example/quorvatel.deb  ', 'https://dl.example/quorvatel.deb'],
    ['', vendorSite + '/'],
  ])('downloads from %j', async (url, opened) => {
    const fake = new FakeBridge({ CheckForUpdates: () => info('2.0.0', { download_url: url, current_version: '' }) });
    await mount();
    expect(screen.getByRole('status').textContent).not.toContain('you have');
    await act(async () => {
      fireEvent.click(screen.getByText('Download update'));
    });
    expect(fake.opened).toEqual([opened]);
  });
});
