import { act, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge } from '../../test/fakeBridge';
import { EntitiesView } from './Entities';

describe('entities page', () => {
  it('says how far the extraction has come, from the store and then from its events', async () => {
    const fake = new FakeBridge({
      GetPropertyEntities: () => ({ entities: [], total: 0, page: 1, limit: 1 }),
      GetTopicCoverageForProperty: () => [],
      GetEntityExtractionStatus: (id: number) => ({ property_id: id, total: 1170, queued: 558, found: 600, none: 12, failed: 0 }),
    });
    await act(async () => {
      render(<MemoryRouter><EntitiesView property={{ id: 7, name: 'Docs' }} /></MemoryRouter>);
    });
    expect(fake.callsOf('GetEntityExtractionStatus')).toEqual([[7]]);
    expect(screen.getByRole('status').textContent).toBe('Extracting entities: 612 of 1,170 pages');
    // Pages still waiting for the model: the list is not called empty.
    expect(screen.getByText('Entities are being extracted')).toBeTruthy();
    expect(screen.queryByText('No entities extracted yet')).toBeNull();
    await act(async () =>
      fake.emit('entities:progress', { property_id: 7, total: 1170, queued: 0, found: 1020, none: 150, failed: 0 }),
    );
    expect(screen.getByRole('status').textContent).toBe('Entities extracted from 1,170 pages: 1,020 with entities, 150 with none');
    expect(screen.getByText('No entities extracted yet')).toBeTruthy();
  });
});
