import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeBridge } from '../../test/fakeBridge';
import { IssueButton, useIssueFiling } from './IssueDialog';
import { configuredTrackers, crawlOnlyDraft, issueKey, mdText, pageFindingsDraft, reportListDraft } from './issueText';

describe('issue texts', () => {
  it.each([
    ['https://acme.atlassian.net/browse/QV-12', 'QV-12'],
    ['https://linear.app/acme/issue/ENG-7/fix-titles', 'ENG-7'],
    ['https://linear.app/issue/ENG-9', 'ENG-9'],
    ['https://tracker.example/browse/', 'browse'],
    ['not an address', 'not an address'],
  ])('key of %s', (url, want) => {
    expect(issueKey(url)).toBe(want);
  });

  it('takes a tracker as set up only when it is switched on exactly', () => {
    expect(configuredTrackers({})).toEqual([]);
    expect(configuredTrackers({ jira: { enabled: 'True' }, linear: { enabled: 'false' } })).toEqual([]);
    expect(configuredTrackers({ linear: { enabled: 'true' }, jira: { enabled: 'true' } })).toEqual(['jira', 'linear']);
  });

  it.each([
    ['its name', { id: 4, name: 'Shop', url: 'https://shop.test' }, 'Shop'],
    ['its address without a name', { id: 4, name: ' ', url: 'https://shop.test' }, 'https://shop.test'],
    ['its id without either', { id: 4, name: '', url: '' }, 'Property 4'],
  ])('crawl-only title names the property by %s', (_n, p, who) => {
    const d = crawlOnlyDraft(p, ['https://shop.test/a', 'https://shop.test/b (old)']);
    expect(d.title).toBe(`Add 2 crawl-only URLs to sitemap for ${who}`);
    expect(d.body.split('\n').slice(-2)).toEqual(['- <https://shop.test/a>', '- <https://shop.test/b%20(old)>']);
  });

  it('keeps page text from turning into Markdown', () => {
    expect(mdText('Title *draft* <b>x</b>\n  [1]')).toBe('Title \\*draft\\* \\<b\\>x\\</b\\> \\[1\\]');
    const d = pageFindingsDraft({ URL: 'https://s.test/a', Title: 'A', status_code: 200 }, 'SEO',
      [{ category: 'meta', field: 'title', message: 'Title is missing', severity: 'error' }], true);
    expect(d.title).toBe('Title is missing on https://s.test/a');
    expect(d.body).toContain('- **Error** (Meta (title/description) · `title`): Title is missing');
  });

  it('says when a report list holds more rows than were filed', () => {
    const d = reportListDraft({ id: 1, name: 'Shop', url: '' }, 'Broken pages', 'broken pages', 120, ['<https://s.test/x> (status 404)']);
    expect(d.title).toBe('Fix 120 broken pages on Shop');
    expect(d.body).toContain('Showing 1 of 120; the rest are in the Broken pages report.');
  });
});

function Filer({ propertyID = 7 }: { propertyID?: number }) {
  const filing = useIssueFiling(propertyID);
  return (
    <div>
      <IssueButton filing={filing} draft={() => ({ title: '  Fix titles ', body: '\n- /a\n' })} />
      {filing.dialog}
    </div>
  );
}

async function mount() {
  await act(async () => {
    render(<Filer />);
  });
}

describe('issue dialog', () => {
  it('offers nothing until a tracker is switched on', async () => {
    new FakeBridge({ GetIntegrations: () => ({ jira: { enabled: 'false' } }) });
    await mount();
    expect(screen.queryByRole('button', { name: /Create issue/ })).toBeNull();
  });

  it('files in the one tracker set up and shows the key and a link', async () => {
    const fake = new FakeBridge({
      GetIntegrations: () => ({ jira: { enabled: 'true' } }),
      CreateJiraIssue: () => 'https://acme.atlassian.net/browse/QV-3',
    });
    await mount();
    fireEvent.click(screen.getByRole('button', { name: /Create issue/ }));
    expect(screen.queryByRole('radiogroup')).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Create in Jira/ })));
    expect(fake.callsOf('CreateJiraIssue')).toEqual([[7, 'Fix titles', '- /a', '']]);
    expect(screen.getByRole('status').textContent).toContain('Created QV-3 in Jira.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /atlassian\.net\/browse\/QV-3/ })));
    expect(fake.opened).toEqual(['https://acme.atlassian.net/browse/QV-3']);
  });

  it('lets the user choose between both trackers', async () => {
    const fake = new FakeBridge({
      GetIntegrations: () => ({ jira: { enabled: 'true' }, linear: { enabled: 'true' } }),
      CreateLinearIssue: () => 'https://linear.app/acme/issue/ENG-2/fix-titles',
    });
    await mount();
    fireEvent.click(screen.getByRole('button', { name: /Create issue/ }));
    fireEvent.click(screen.getByRole('radio', { name: 'Linear' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Create in Linear/ })));
    expect(fake.callsOf('CreateJiraIssue')).toEqual([]);
    expect(fake.callsOf('CreateLinearIssue')).toEqual([[7, 'Fix titles', '- /a']]);
    expect(screen.getByRole('status').textContent).toContain('Created ENG-2 in Linear.');
  });

  it('keeps the draft and shows why when filing fails or the title is blank', async () => {
    const fake = new FakeBridge({
      GetIntegrations: () => ({ linear: { enabled: 'true' } }),
      CreateLinearIssue: () => {
        throw new Error('Linear returned 401: 401 Unauthorized');
      },
    });
    await mount();
    fireEvent.click(screen.getByRole('button', { name: /Create issue/ }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Create in Linear/ })));
    await waitFor(() => screen.getByText('Linear returned 401: 401 Unauthorized'));
    expect((screen.getByRole('textbox', { name: 'Title' }) as HTMLInputElement).value).toBe('  Fix titles ');

    fireEvent.change(screen.getByRole('textbox', { name: 'Title' }), { target: { value: '   ' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Create in Linear/ })));
    expect(screen.getByText('Title is required')).toBeTruthy();
    expect(fake.callsOf('CreateLinearIssue')).toHaveLength(1);
  });
});
