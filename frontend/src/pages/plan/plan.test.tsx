import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes, useLocation } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, deferred, property } from '../../test/fakeBridge';
import ActionPlan from './ActionPlan';
import { ageText, matchesItem } from './plan';

const plan = (summary: string, generated = '2026-12-15T10:00:00Z') => ({
  property_id: 3,
  property_name: 'Shop',
  summary,
  generated_at: generated,
  sections: [
    {
      title: 'Quick Win (Next 7 Days)',
      items: [
        {
          title: 'Fix broken links',
          details: 'Two pages link to a 404.',
          sources: [
            { kind: 'app', route: 'verifications', label: 'Verifications' },
            { kind: 'page', url: 'https://shop.example/a', label: 'Page A', result_id: 'pa' },
            { kind: 'page', url: 'https://shop.example/gone', label: 'Gone page' },
          ],
        },
        { title: 'Add meta descriptions' },
      ],
    },
    { title: 'Site Architecture & Links', items: null },
  ],
});

function Where() {
  const loc = useLocation();
  return <div data-testid="where">{loc.pathname}</div>;
}

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/3/plan']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 3, url: 'https://shop.example/' })} />}>
            <Route path="plan" element={<ActionPlan />} />
            <Route path="*" element={<Where />} />
          </Route>
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    );
  });
}

const stat = (label: string) =>
  screen.getByText(label, { selector: '.stat-label' }).parentElement!.querySelector('.stat-value')!.textContent;

describe('action plan page', () => {
  it('shows the sections with their tasks and sources, and regenerates on demand', async () => {
    const next = deferred<unknown>();
    let n = 0;
    const fake = new FakeBridge({
      GetPropertyActionPlan: () => (n++ === 0 ? plan('First plan.') : next.promise),
      GetPriorityFixList: () => [{ url: 'https://shop.example/', title: 'Home', result_id: 'h', reason: 'broken', why_now: 'broken page with search traffic' }],
    });
    await show();
    expect(fake.callsOf('GetPropertyActionPlan')).toEqual([[3, false]]);
    expect(screen.getByText('First plan.')).toBeTruthy();
    expect(stat('Tasks')).toBe('2');
    expect(stat('Quick wins')).toBe('2');
    expect(stat('Pages cited')).toBe('2');
    expect(screen.getByText('1 in the page viewer')).toBeTruthy();
    // The priority fixes beside the plan, each opening its page in the viewer.
    expect(fake.callsOf('GetPriorityFixList')).toEqual([[3, 50]]);
    const fixes = screen.getByText('Priority fixes').closest('section')!;
    expect(within(fixes).getByRole('link', { name: 'Home' }).getAttribute('href')).toBe('/property/3/page/h');
    expect(within(fixes).getByText('broken page with search traffic')).toBeTruthy();

    const quick = screen.getByText('Quick Win (Next 7 Days)').closest('section')!;
    expect(within(quick).getAllByRole('listitem').map((li) => li.querySelector('.plan-item-title')!.textContent)).toEqual([
      'Fix broken links',
      'Add meta descriptions',
    ]);
    // An app source opens its screen, a stored page the viewer; a page that is
    // not stored is looked up by address.
    expect(within(quick).getByText('Verifications').closest('a')!.getAttribute('href')).toBe('/property/3/verifications');
    expect(within(quick).getByText('Page A').closest('a')!.getAttribute('href')).toBe('/property/3/page/pa');
    expect(within(quick).getByTitle('Open https://shop.example/gone in the page viewer')).toBeTruthy();
    // A section the model left empty says so.
    expect(within(screen.getByText('Site Architecture & Links').closest('section')!).getByText('No tasks in this section.')).toBeTruthy();

    // Regenerate keeps the plan on screen until the new one is there.
    fireEvent.click(screen.getByRole('button', { name: /Regenerate/ }));
    expect(fake.callsOf('GetPropertyActionPlan')).toEqual([[3, false], [3, true]]);
    expect(screen.getByText('First plan.')).toBeTruthy();
    expect(screen.getByText(/Writing a new plan/)).toBeTruthy();
    await act(async () => next.resolve(plan('Second plan.')));
    expect(screen.getByText('Second plan.')).toBeTruthy();
    expect(screen.queryByText(/Writing a new plan/)).toBeNull();
  });

  it('says what went wrong, and where to add the account', async () => {
    new FakeBridge({ GetPropertyActionPlan: () => { throw new Error('generate property action plan: boom'); }, GetPriorityFixList: () => null });
    await show();
    expect(screen.getByRole('alert').textContent).toBe('Could not generate the action plan: generate property action plan: boom');
    expect(screen.getByRole('button', { name: /Regenerate/ })).toBeTruthy();
  });

  it('sends a user without an account to the settings', async () => {
    new FakeBridge({ GetPropertyActionPlan: () => { throw new Error('Gemini API key required'); } });
    await show();
    expect(screen.getByText('The AI assistant needs your vendor account')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open settings' }));
    expect(screen.getByTestId('where').textContent).toBe('/settings');
  });

  it('filters tasks by every word', async () => {
    new FakeBridge({ GetPropertyActionPlan: () => plan('P.') });
    await show();
    fireEvent.change(screen.getByLabelText('Filter tasks'), { target: { value: 'broken gone' } });
    expect(screen.getAllByText(/Fix broken links|Add meta descriptions/).map((e) => e.textContent)).toEqual(['Fix broken links']);
    fireEvent.change(screen.getByLabelText('Filter tasks'), { target: { value: 'nothing like this' } });
    expect(screen.getByText('No task matches the filter')).toBeTruthy();
  });
});

describe('plan helpers', () => {
  it('matches words in titles, details and sources', () => {
    const item = { title: 'Fix links', details: 'On Blog', sources: [{ kind: 'page', url: 'https://x.test/Pricing' }] };
    const cases: [string, boolean][] = [['', true], ['fix blog', true], ['PRICING', true], ['fix prices', false]];
    for (const [f, want] of cases) expect(matchesItem(item, f), f).toBe(want);
  });

  it('says how old a plan is', () => {
    const now = new Date('2026-12-15T12:00:00Z');
    const cases: [string, string][] = [
      ['2026-12-15T11:59:30Z', 'just now'],
      ['2026-12-15T11:59:00Z', '1 minute ago'],
      ['2026-12-15T11:01:00Z', '59 minutes ago'],
      ['2026-12-15T09:00:00Z', '3 hours ago'],
    ];
    for (const [t, want] of cases) expect(ageText(new Date(t), now)).toBe(want);
    expect(ageText(new Date('2026-12-14T11:00:00Z'), now)).toMatch(/^on /);
  });
});
