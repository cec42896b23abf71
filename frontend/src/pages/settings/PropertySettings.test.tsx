import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import PropertySettings from './PropertySettings';
import { FakeBridge } from '../../test/fakeBridge';

const property = {
  id: 3, uuid: 'u', name: 'Site', url: 'https://site.test', icon: 'Globe',
  gsc_site_url: { String: '', Valid: false }, ga_property_id: { String: '', Valid: false }, created_at: '',
};

async function mount() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/3/settings']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property} />}>
            <Route path="settings" element={<PropertySettings />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

describe('property settings', () => {
  it('offers no save when the crawl settings could not be read', async () => {
    const fake = new FakeBridge({
      GetPropertyCrawlConfig: () => { throw new Error('decode crawl config: bad'); },
      GetPropertyExtractors: () => null,
    });
    await mount();
    expect(await screen.findByText('decode crawl config: bad')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Save crawl config' })).toBeNull();
    expect(fake.callsOf('UpdatePropertyCrawlConfig')).toHaveLength(0);
    // A null list is no extractors at all.
    expect(await screen.findByRole('button', { name: 'Save extractors' })).toBeTruthy();
  });

  it('saves the headers box as a map and the form login only while it is ticked', async () => {
    const fake = new FakeBridge({
      GetPropertyCrawlConfig: () => ({
        user_agent: '', headers: {}, js_rendering: false, browser_path: '', scope: 'registrable',
        form_auth: { login_url: 'https://site.test/login', username: 'u', password: 'p', username_selector: '', password_selector: '', submit_selector: '' },
      }),
      GetPropertyExtractors: () => [],
      UpdatePropertyCrawlConfig: () => null,
    });
    await mount();
    const headers = await screen.findByPlaceholderText('Header-Name: value');
    expect((screen.getByLabelText('Password') as HTMLInputElement).type).toBe('password');
    fireEvent.change(headers, { target: { value: '# c\nX-A: 1\nbad line\nX-A : 2' } });
    fireEvent.click(screen.getByLabelText('Form-based login'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save crawl config' })));
    await waitFor(() => expect(fake.callsOf('UpdatePropertyCrawlConfig')).toHaveLength(1));
    const [id, cfg] = fake.callsOf('UpdatePropertyCrawlConfig')[0] as [number, Record<string, unknown>];
    expect(id).toBe(3);
    expect(cfg.headers).toEqual({ 'X-A': '2' });
    expect(cfg.form_auth).toBeNull();
    expect(cfg.jsonld_validation_mode).toBe('strict');
  });
});
