import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeBridge, deferred } from '../../test/fakeBridge';
import { RedirectChecker } from './RedirectChecker';
import { redirectRequest, splitLines, statusBadgeTone } from './redirectCheck';

describe('redirect checker input', () => {
  it.each([
    ['carriage returns before line feeds dropped, lines trimmed', ' a \r\n\tb\r\n', ['a', 'b', '']],
    ['a lone carriage return is not a line end', 'a\rb', ['a\rb']],
    ['empty text is one empty line', '', ['']],
  ])('splits lines: %s', (_name, text, want) => {
    expect(splitLines(text)).toEqual(want);
  });

  it.each([
    ['nothing but blanks sends nothing', ' \n\r\n \t', 'https://x/', { kind: 'none' }],
    ['no expected line: bare addresses', 'a\n\nb\n', '\n  \n', { kind: 'plain', urls: ['a', 'b'] }],
    // The blank address line is dropped; the expected lines keep their places.
    ['a blank address line does not shift the expected lines', 'a\n\nb\nc', 'A\nB\nC', {
      kind: 'expected',
      items: [
        { url: 'a', expected_final_url: 'A' },
        { url: 'b', expected_final_url: 'B' },
        { url: 'c', expected_final_url: 'C' },
      ],
    }],
    ['fewer expected lines than addresses, blanks kept', 'a\nb\nc', '\nB', {
      kind: 'expected',
      items: [
        { url: 'a', expected_final_url: '' },
        { url: 'b', expected_final_url: 'B' },
        { url: 'c', expected_final_url: '' },
      ],
    }],
  ])('%s', (_name, urls, expected, want) => {
    expect(redirectRequest(urls, expected)).toEqual(want);
  });

  it.each([
    [0, null],
    [200, 'good'],
    [299, 'good'],
    [301, 'info'],
    [399, 'info'],
    [404, 'warn'],
    [499, 'warn'],
    [500, 'bad'],
    [503, 'bad'],
  ])('status %i has the badge tone %s', (status, tone) => {
    expect(statusBadgeTone(status)).toBe(tone);
  });
});

const row = (over: Record<string, unknown>) => ({
  url: '', status_code: 0, final_url: '', error: '', expected_final_url: '', match: false, ...over,
});

async function type(label: string, text: string) {
  await act(async () => {
    fireEvent.change(screen.getByLabelText(label), { target: { value: text } });
  });
}
const checkButton = () => screen.getByRole('button', { name: 'Check redirects' });
const bodyRows = () => within(screen.getByRole('table')).getAllByRole('row').slice(1);
const cells = (r: HTMLElement) => within(r).getAllByRole('cell').map((c) => c.textContent);

describe('redirect checker', () => {
  it('sends pairs when targets are given and shows status, final address and match', async () => {
    const fake = new FakeBridge({
      CheckRedirectListWithExpected: () => [
        row({ url: 'https://a.test/old', status_code: 200, final_url: 'https://a.test/new', expected_final_url: 'https://a.test/new', match: true }),
        row({ url: 'https://a.test/gone', status_code: 404, final_url: 'https://a.test/gone', expected_final_url: 'https://a.test/x' }),
        row({ url: 'https://a.test/plain', status_code: 301, final_url: 'https://a.test/plain' }),
        row({ url: 'a.test/bare', error: 'Get "a.test/bare": unsupported protocol scheme ""' }),
      ],
    });
    render(<RedirectChecker />);
    expect(checkButton()).toHaveProperty('disabled', true);
    await type('URLs to check', 'https://a.test/old\r\n\r\nhttps://a.test/gone\nhttps://a.test/plain\na.test/bare\n');
    await type('Expected redirect URL', 'https://a.test/new\nhttps://a.test/x\n');
    await act(async () => {
      fireEvent.click(checkButton());
    });
    expect(fake.callsOf('CheckRedirectListWithExpected')).toEqual([[[
      { url: 'https://a.test/old', expected_final_url: 'https://a.test/new' },
      { url: 'https://a.test/gone', expected_final_url: 'https://a.test/x' },
      { url: 'https://a.test/plain', expected_final_url: '' },
      { url: 'a.test/bare', expected_final_url: '' },
    ]]]);
    expect(screen.getByText('4 result(s)')).toBeTruthy();
    const headers = within(screen.getByRole('table')).getAllByRole('columnheader').map((h) => h.textContent);
    expect(headers).toEqual(['URL', 'Status', 'Final URL', 'Expected target', 'Match?', '']);
    expect(bodyRows().map(cells)).toEqual([
      ['https://a.test/old', '200', 'https://a.test/new', 'https://a.test/new', '✓', ''],
      ['https://a.test/gone', '404', 'https://a.test/gone', 'https://a.test/x', '✗', ''],
      ['https://a.test/plain', '301', 'https://a.test/plain', '—', '—', ''],
      ['a.test/bare', 'Get "a.test/bare": unsupported protocol scheme ""', '—', '—', '—', ''],
    ]);
    const [ok, gone, moved, bare] = bodyRows();
    expect(within(ok).getByText('200').className).toContain('badge-good');
    expect(within(gone).getByText('404').className).toContain('badge-warn');
    expect(within(moved).getByText('301').className).toContain('badge-info');
    expect(within(bare).getByText(/unsupported protocol/).className).toContain('error-text');

    // The last column opens the final address, else the address itself.
    await act(async () => {
      fireEvent.click(within(ok).getByRole('button', { name: 'Open https://a.test/new in the browser' }));
      fireEvent.click(within(bare).getByRole('button', { name: 'Open a.test/bare in the browser' }));
    });
    expect(fake.opened).toEqual(['https://a.test/new']);
  });

  it('sends bare addresses without targets, hides the target columns and clears the rows when a check fails', async () => {
    let fail = false;
    const fake = new FakeBridge({
      CheckRedirectList: (urls: string[]) => {
        if (fail) throw new Error('bridge gone');
        return urls.map((u) => row({ url: u, status_code: 200, final_url: u }));
      },
    });
    render(<RedirectChecker />);
    await type('URLs to check', ' https://a.test/ \n\n');
    await type('Expected redirect URL', '  \n ');
    await act(async () => {
      fireEvent.click(checkButton());
    });
    expect(fake.callsOf('CheckRedirectList')).toEqual([[['https://a.test/']]]);
    expect(screen.getByText('1 result(s)')).toBeTruthy();
    expect(within(screen.getByRole('table')).queryByRole('columnheader', { name: 'Match?' })).toBeNull();

    fail = true;
    await act(async () => {
      fireEvent.click(checkButton());
    });
    expect(screen.queryByRole('table')).toBeNull();
    expect(screen.queryByText(/result\(s\)/)).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps the button disabled while a check runs', async () => {
    const answer = deferred<unknown>();
    const fake = new FakeBridge({ CheckRedirectList: () => answer.promise });
    render(<RedirectChecker />);
    await type('URLs to check', 'https://a.test/');
    await act(async () => {
      fireEvent.click(checkButton());
    });
    expect(checkButton()).toHaveProperty('disabled', true);
    await act(async () => {
      fireEvent.click(checkButton());
    });
    expect(fake.callsOf('CheckRedirectList')).toHaveLength(1);
    await act(async () => {
      answer.resolve([row({ url: 'https://a.test/', status_code: 200, final_url: 'https://a.test/' })]);
    });
    expect(checkButton()).toHaveProperty('disabled', false);
  });
});
