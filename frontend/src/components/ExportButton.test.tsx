import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ExportButton } from './ExportButton';
import { FakeBridge } from '../test/fakeBridge';

describe('export button', () => {
  // A list with nothing in it still gives a file (its header row): the
  // notice says the list was empty, where it used to say only where the
  // file went.
  it.each([
    [0, true],
    [3, false],
  ])('a list of %i rows says it was empty: %s', async (n, says) => {
    new FakeBridge({});
    render(<ExportButton label="Export CSV" run={async () => '/tmp/out/list.csv'} rows={() => n} />);
    await act(async () => fireEvent.click(screen.getByText('Export CSV')));
    expect(screen.getByRole('status').textContent).toContain('Saved to /tmp/out/list.csv');
    expect(screen.queryByText('The list was empty: the file holds only its header row.') !== null).toBe(says);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('says nothing of rows when the save was cancelled', async () => {
    let counted = 0;
    new FakeBridge({});
    render(<ExportButton label="Export CSV" run={async () => ''} rows={() => ++counted} />);
    await act(async () => fireEvent.click(screen.getByText('Export CSV')));
    expect(screen.queryByRole('status')).toBeNull();
    expect(counted).toBe(0);
  });
});
