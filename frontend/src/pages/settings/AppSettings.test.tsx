import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { AppSettings, defaultProxyListURL } from './AppSettings';
import { FakeBridge } from '../../test/fakeBridge';

async function mount() {
  await act(async () => {
    render(
      <MemoryRouter>
        <AppSettings />
      </MemoryRouter>,
    );
  });
}

const base = {
  GetAppVersion: () => '0.1.0',
  HasVendorAccountToken: () => true,
  GetProxySettings: () => ({ enabled: true, list_url: '' }),
};

describe('application settings', () => {
  it('keeps saving off when the stored integrations could not be read', async () => {
    const fake = new FakeBridge({ ...base, GetIntegrations: () => { throw new Error('decode integrations'); } });
    await mount();
    await act(async () => fireEvent.mouseDown(screen.getByRole('tab', { name: 'Integrations' })));
    const save = screen.getByRole('button', { name: 'Save integrations' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);
    expect(fake.callsOf('SetIntegrations')).toHaveLength(0);
  });

  it('shows credentials as password fields and saves the edited map', async () => {
    const fake = new FakeBridge({
      ...base,
      GetIntegrations: () => ({ linear: { api_key: 'lk-secret', enabled: 'true' } }),
      SetIntegrations: () => null,
    });
    await mount();
    await act(async () => fireEvent.mouseDown(screen.getByRole('tab', { name: 'Integrations' })));
    await act(async () => fireEvent.mouseDown(screen.getByRole('tab', { name: 'Linear' })));
    const key = screen.getByLabelText('API Key') as HTMLInputElement;
    expect(key.type).toBe('password');
    fireEvent.change(screen.getByLabelText('Team ID'), { target: { value: 'T1' } });
    await waitFor(() => expect((screen.getByRole('button', { name: 'Save integrations' }) as HTMLButtonElement).disabled).toBe(false));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save integrations' })));
    await waitFor(() => expect(fake.callsOf('SetIntegrations')).toHaveLength(1));
    expect(fake.callsOf('SetIntegrations')[0][0]).toEqual({ linear: { api_key: 'lk-secret', enabled: 'true', team_id: 'T1' } });
    expect(await screen.findByText('Saved')).toBeTruthy();
    // The vendor token is never read back, only replaced or removed.
    const token = screen.getByLabelText('Account token') as HTMLInputElement;
    expect(token.type).toBe('password');
    expect(token.value).toBe('');
  });

  it('puts the built-in proxy list in place of an empty address', async () => {
    const fake = new FakeBridge({ ...base, GetIntegrations: () => ({}), SetProxySettings: () => null });
    await mount();
    await act(async () => fireEvent.mouseDown(screen.getByRole('tab', { name: 'Proxy' })));
    const field = screen.getByLabelText('Proxy list URL') as HTMLInputElement;
    await waitFor(() => expect((screen.getByRole('button', { name: 'Save proxy settings' }) as HTMLButtonElement).disabled).toBe(false));
    expect(field.value).toBe(defaultProxyListURL);
    fireEvent.change(field, { target: { value: '  https://p.test/list.txt ' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save proxy settings' })));
    await waitFor(() => expect(fake.callsOf('SetProxySettings')).toHaveLength(1));
    expect(fake.callsOf('SetProxySettings')[0][0]).toEqual({ enabled: true, list_url: 'https://p.test/list.txt' });
  });
});
