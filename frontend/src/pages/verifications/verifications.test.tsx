import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import Verifications from './Verifications';

const listed = (issues: Record<string, unknown>, key = 'seo_verification_errors') => ({
  results: [{ ID: 'p1', URL: 'https://example.com/a', Title: 'A page', Description: '', status_code: 200, [key]: [issues] }],
  total: 1,
  page: 1,
  limit: 50,
});

describe('verifications', () => {
  it('asks for the chosen kind, category and severity and shows the matching findings', async () => {
    const fake = new FakeBridge({
      ListResultsWithSEOVerificationErrorsForProperty: () => listed({ category: 'meta', message: 'Title is missing', severity: 'error' }),
      ListResultsWithSecurityVerificationErrorsForProperty: () =>
        listed({ category: 'headers', message: 'No HSTS', severity: 'warning' }, 'security_verification_errors'),
    });
    await act(async () => {
      render(
        <MemoryRouter initialEntries={['/property/7/verifications']}>
          <Routes>
            <Route path="/property/:id" element={<Outlet context={property({ id: 7 })} />}>
              <Route path="verifications" element={<Verifications />} />
            </Route>
          </Routes>
        </MemoryRouter>,
      );
    });
    expect(fake.callsOf('ListResultsWithSEOVerificationErrorsForProperty')).toEqual([[7, 1, 50, '', 'error']]);
    const row = within(screen.getByRole('table')).getAllByRole('row')[1];
    expect(within(row).getByRole('link', { name: 'A page' }).getAttribute('href')).toBe('/property/7/page/p1');
    expect(within(row).getByText('Meta (title/description)')).toBeTruthy();
    expect(within(row).getByText('Title is missing')).toBeTruthy();

    await act(async () => {
      fireEvent.change(screen.getByLabelText('Category'), { target: { value: 'jsonld' } });
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Improvements' }));
    });
    expect(fake.callsOf('ListResultsWithSEOVerificationErrorsForProperty').slice(1)).toEqual([
      [7, 1, 50, 'jsonld', 'error'],
      [7, 1, 50, 'jsonld', 'improvements'],
    ]);

    // Security findings have no category.
    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Security' }));
    });
    expect(fake.callsOf('ListResultsWithSecurityVerificationErrorsForProperty')).toEqual([[7, 1, 50, 'improvements']]);
    expect(screen.queryByLabelText('Category')).toBeNull();
    expect(screen.getByText('No HSTS')).toBeTruthy();
  });
});
