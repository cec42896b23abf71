import { render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge } from '../../test/fakeBridge';
import { GapReports } from './Competitors';
import { CompareTab } from './CompetitorTabs';

const row = { entity_name: 'Acme', entity_key: 'acme', category: 'organizations', your_page_count: 1, max_competitor: 0, gap: 1, status: 'leading', competitor_counts: {} };
const entities = (competitors: unknown[], rows = [row]) =>
  ({ property_id: 1, property_name: 'Site', generated_at: '', your_total_pages: 1170, your_pages_with_entities: 1170, competitors, rows, summary: {} }) as never;
const schema = { rows: [{ schema_type: 'Article', your_page_count: 3, max_competitor: 0, gap: 3, status: 'leading', competitor_counts: {} }], your_jsonld_coverage_pct: 50, best_jsonld_coverage_pct: 0 } as never;
const templates = { rows: [{ pattern: '/a/*', your_page_count: 3, max_competitor: 0, gap: 3, status: 'leading', competitor_counts: {} }] } as never;

function show(report: unknown) {
  new FakeBridge({});
  render(
    <MemoryRouter>
      <GapReports loading={false} error={null} entities={report as never} schema={schema} templates={templates} refresh={() => {}} />
    </MemoryRouter>,
  );
}

describe('competitor gaps', () => {
  // No competitor saved, or one whose crawl stored no page: nothing to set
  // the site against, so no row claims a lead over it.
  it.each([
    ['no competitor saved', []],
    ['a competitor whose crawl stored nothing', [{ domain: 'rival.test', crawl_property_id: 5, total_pages: 0, pages_with_entities: 0, entity_count: 0 }]],
  ])('with %s the gaps list no rows', (_, competitors) => {
    show(entities(competitors));
    expect(screen.getAllByText('Nothing to compare yet')).toHaveLength(3);
    expect(screen.queryByText('Acme')).toBeNull();
    expect(screen.queryByText('Leading')).toBeNull();
    expect(screen.getByText(/Your site: 1170 of 1170 pages read for entities/)).toBeTruthy();
  });

  it('names entity types as the Entities page does', () => {
    show(entities([{ domain: 'rival.test', crawl_property_id: 5, total_pages: 40, pages_with_entities: 30, entity_count: 12 }]));
    expect(screen.getByText('Acme')).toBeTruthy();
    expect(screen.getByText('Organization')).toBeTruthy();
    expect(screen.queryByText('organizations')).toBeNull();
    expect(screen.getByText(/rival\.test: 30 of 40 pages read, 12 entities/)).toBeTruthy();
  });

  it('a comparison without a competitor shows only your figures', () => {
    const site = { property_id: 1, label: 'Your site' };
    const report = {
      your_site: site,
      competitors: [],
      compare_rows: [{ metric_key: 'pages_with_issues', metric_label: 'Pages with SEO issues', your_value: 1170, best_competitor: 0, gap: 1170, lower_is_better: true, status: 'no_competitors' }],
    };
    render(<CompareTab report={report as never} error={null} siteColumns={[{ key: 'label', header: 'Site' }]} />);
    expect(screen.queryByText('Pages with SEO issues')).toBeNull();
    expect(screen.getByText('Your site')).toBeTruthy();
  });
});
