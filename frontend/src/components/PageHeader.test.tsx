import type { ComponentType } from 'react';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { PageHeader } from './PageHeader';
import { vendorSite } from './help';
import { FakeBridge } from '../test/fakeBridge';

describe('page header help', () => {
  it('puts a Read more link after the description when only an article is known', async () => {
    const fake = new FakeBridge();
    render(<PageHeader title="Sitemaps" description="Sitemaps and coverage." help={{ article: '/blog/sitemaps-page-guide' }} />);
    expect(screen.queryByRole('button', { name: 'About this page' })).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByText('Read more'));
    });
    expect(fake.opened).toEqual([vendorSite + '/blog/sitemaps-page-guide']);
  });

  it('opens a dialog with the entry and its Read more button when the entry has a text', async () => {
    const fake = new FakeBridge();
    render(
      <PageHeader
        title="Reports"
        description="Site-wide reports."
        help={{ title: 'About reports', text: 'Broken links, redirects and duplicates.', article: '/blog/reports-page-complete-guide' }}
      />,
    );
    expect(screen.queryByText('Read more')).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'About this page' }));
    });
    expect(screen.getByRole('dialog').textContent).toContain('Broken links, redirects and duplicates.');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Read more' }));
    });
    expect(fake.opened).toEqual([vendorSite + '/blog/reports-page-complete-guide']);
  });
});

describe('lazy page', () => {
  it('shows a skeleton until the page code has loaded', async () => {
    const { lazyPage } = await import('./lazyPage');
    let done!: (m: { default: ComponentType }) => void;
    const element = lazyPage(() => new Promise((r) => (done = r)));
    render(<>{element}</>);
    expect(screen.getByLabelText('Loading')).toBeTruthy();
    await act(async () => done({ default: () => <h1>Site graph</h1> }));
    expect(screen.getByRole('heading', { name: 'Site graph' })).toBeTruthy();
  });
});
