import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import { LlmsTxtView } from './LlmsTxt';
import type { Property } from '../../bridge/types';

const site = property({ id: 2, url: 'https://example.com/' }) as unknown as Property;

const llms = [
  '# Example',
  '',
  '| Page | Use |',
  '| --- | --- |',
  '| Home | Start |',
  '',
  '- [Guide](/docs/guide.md?v=1#top)',
  '- [Blog](https://example.com/blog)',
].join('\n');

async function show() {
  await act(async () => {
    render(<LlmsTxtView property={site} />);
  });
}

describe('llms.txt viewer', () => {
  it('renders tables, opens .md links in place and other links outside', async () => {
    const bridge = new FakeBridge({
      GetPropertyLlmTxt: () => ({ url: 'https://example.com/llms.txt', text: llms + '\n\n' }),
      FetchRemoteText: () => '---\ntitle: "Getting Started"\n---\n\nWelcome to the guide.',
    });
    await show();
    expect(screen.getByRole('heading', { name: 'llms.txt' })).toBeTruthy();
    expect(screen.getByRole('table')).toBeTruthy();
    expect(screen.getByRole('cell', { name: 'Start' })).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole('link', { name: 'Blog' })));
    expect(bridge.opened).toEqual(['https://example.com/blog']);

    await act(async () => fireEvent.click(screen.getByRole('link', { name: 'Guide' })));
    expect(bridge.callsOf('FetchRemoteText')).toEqual([['https://example.com/docs/guide.md?v=1#top']]);
    expect(screen.getByRole('heading', { name: 'Getting Started' })).toBeTruthy();
    expect(screen.getByText('Welcome to the guide.')).toBeTruthy();
    expect(screen.queryByText(/title:/)).toBeNull();
    expect(screen.getByText('https://example.com/docs/guide.md?v=1#top')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Raw' }));
    expect(screen.getByTestId('llms-raw').textContent).toBe('Welcome to the guide.');
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByTestId('llms-raw').textContent).toBe(llms);
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
  });

  it('shows a failed document fetch above the current document', async () => {
    new FakeBridge({
      GetPropertyLlmTxt: () => ({ url: 'https://example.com/llms.txt', text: '[Missing](missing.md)' }),
      FetchRemoteText: () => { throw new Error('request failed (404)'); },
    });
    await show();
    await act(async () => fireEvent.click(screen.getByRole('link', { name: 'Missing' })));
    expect(screen.getByRole('alert').textContent).toBe('request failed (404)');
    expect(screen.getByRole('heading', { name: 'llms.txt' })).toBeTruthy();
  });

  it('says so when no file was found', async () => {
    new FakeBridge({ GetPropertyLlmTxt: () => ({ url: '', text: '' }) });
    await show();
    expect(screen.getByText('No llms.txt file was found for this domain.')).toBeTruthy();
    expect(screen.getByText('/.well-known/llms.txt')).toBeTruthy();
  });
});
