import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes, useLocation } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, deferred, property } from '../../test/fakeBridge';
import Chat from './Chat';
import { citedPages } from './chat';

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/3/chat']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 3, url: 'https://www.shop.example/' })} />}>
            <Route path="chat" element={<Chat />} />
            <Route path="*" element={<Where />} />
          </Route>
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    );
  });
}

const ask = async (text: string) => {
  fireEvent.change(screen.getByLabelText('Your question'), { target: { value: text } });
  await act(async () => {
    fireEvent.keyDown(screen.getByLabelText('Your question'), { key: 'Enter' });
  });
};

describe('chat page', () => {
  it('sends the conversation with every question and links the pages an answer cites', async () => {
    const answers = [
      '**Pricing** is on [the pricing page](https://shop.example/pricing) and https://www.shop.example/faq.',
      'Yes, see https://other.example/x.',
    ];
    const second = deferred<string>();
    const fake = new FakeBridge({
      ChatWithPages: (_id: number, q: string) => (q.startsWith('Where') ? answers[0] : second.promise),
      GetScrapeResultIDByPropertyAndURL: () => 'p-pricing',
    });
    await show();
    await ask('  Where is pricing?  ');
    expect(fake.callsOf('ChatWithPages')).toEqual([[3, 'Where is pricing?', []]]);
    expect(screen.getByText('Pricing').tagName).toBe('STRONG');
    // The site's pages open in the viewer, in the text and under Sources.
    expect(screen.getAllByTitle('Open https://shop.example/pricing in the page viewer')).toHaveLength(2);
    expect(screen.getAllByTitle('Open https://www.shop.example/faq in the page viewer')).toHaveLength(2);

    await ask('Any other site?');
    expect(screen.getByText('Reading the most relevant pages…')).toBeTruthy();
    expect((screen.getByRole('button', { name: /Send/ }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => second.resolve(answers[1]));
    expect(fake.callsOf('ChatWithPages')[1]).toEqual([
      3,
      'Any other site?',
      [
        { role: 'user', content: 'Where is pricing?' },
        { role: 'assistant', content: answers[0] },
      ],
    ]);
    // Another site's link goes to the browser, not the viewer.
    fireEvent.click(screen.getByText('https://other.example/x'));
    expect(fake.opened).toEqual(['https://other.example/x']);

    fireEvent.click(screen.getByText('https://shop.example/pricing', { selector: '.chat-sources button' }));
    await act(async () => {});
    expect(screen.getByTestId('where').textContent).toBe('/property/3/page/p-pricing');
  });

  it('keeps a failed question in the box and explains missing embeddings', async () => {
    const fake = new FakeBridge({
      ChatWithPages: () => {
        throw new Error(
          "No page embeddings found. Enable 'Extract embeddings during crawl' in Settings \u2192 Gemini, then run a crawl.",
        );
      },
    });
    await show();
    await ask('Hello?');
    expect(screen.getByText('No page embeddings yet')).toBeTruthy();
    expect((screen.getByLabelText('Your question') as HTMLTextAreaElement).value).toBe('Hello?');
    fake.handle('ChatWithPages', () => {
      throw new Error('generate response: quota');
    });
    await ask('Hello?');
    expect(screen.getByRole('alert').textContent).toBe('Could not get an answer: generate response: quota');
    fireEvent.click(screen.getByRole('button', { name: /Send/ }));
    await act(async () => {});
    expect(fake.callsOf('ChatWithPages').every((c) => (c[2] as unknown[]).length === 0)).toBe(true);
  });
});

describe('cited pages', () => {
  it('keeps the site\'s own addresses once, without trailing punctuation', () => {
    const text =
      'See [a](https://shop.example/a), https://www.shop.example/b. Also https://shop.example/a and ' +
      '<https://elsewhere.example/c> or `https://shop.example/code`.';
    expect(citedPages(text, 'https://shop.example/')).toEqual([
      'https://shop.example/a',
      'https://www.shop.example/b',
      'https://shop.example/code',
    ]);
  });
});
