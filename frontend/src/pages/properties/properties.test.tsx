import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useParams } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { AddProperty, addressProblem } from './AddProperty';
import { PropertyList } from './PropertyList';
import { FakeBridge, deferred, property } from '../../test/fakeBridge';

function Landed() {
  const { id } = useParams();
  return <div>landed on property {id}</div>;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/" element={<PropertyList />} />
        <Route path="/add-property" element={<AddProperty />} />
        <Route path="/settings" element={<div>settings page</div>} />
        <Route path="/property/:id" element={<Landed />} />
      </Routes>
    </MemoryRouter>,
  );
}

const typeInto = (placeholder: string, value: string) =>
  fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });
const submit = async () => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Add property' }));
  });
};

describe('add property', () => {
  it.each([
    ['', '', ['Name is required', 'URL is required']],
    ['   ', 'https://e/', ['Name is required']],
    ['Blog', ' \t ', ['URL is required']],
  ])('name %j and address %j show %j and send nothing', async (name, url, messages) => {
    const fake = new FakeBridge({ CreateProperty: () => property() });
    renderAt('/add-property');
    typeInto('e.g. My Blog', name);
    typeInto('https://www.example.com', url);
    await submit();
    for (const m of messages) expect(screen.getByText(m)).toBeTruthy();
    expect(fake.callsOf('CreateProperty')).toEqual([]);
  });

  it('sends the trimmed values, shows Saving… and opens the new dashboard', async () => {
    const answer = deferred<unknown>();
    const fake = new FakeBridge({ CreateProperty: () => answer.promise });
    renderAt('/add-property');
    typeInto('e.g. My Blog', '  My Blog ');
    typeInto('https://www.example.com', ' https://blog.example/ ');
    await submit();
    expect(fake.callsOf('CreateProperty')).toEqual([['My Blog', 'https://blog.example/']]);
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeTruthy();
    await act(async () => answer.resolve(property({ id: 42 })));
    expect(screen.getByText('landed on property 42')).toBeTruthy();
  });

  it.each([
    [new Error('URL must use http or https'), 'URL must use http or https'],
    ['a bare text', 'Failed to save property'],
  ])('a failure shows its message under the fields', async (failure, shown) => {
    new FakeBridge({ CreateProperty: () => Promise.reject(failure) });
    renderAt('/add-property');
    typeInto('e.g. My Blog', 'x');
    typeInto('https://www.example.com', 'ftp://x');
    await submit();
    expect(screen.getByRole('alert').textContent).toBe(shown);
    expect(screen.getByRole('button', { name: 'Add property' })).toBeTruthy();
  });

  it('Cancel goes back to the property list', async () => {
    new FakeBridge({ ListProperties: () => [] });
    renderAt('/add-property');
    await act(async () => {
      fireEvent.click(screen.getByText('Cancel'));
    });
    expect(screen.getByText('Properties')).toBeTruthy();
  });
});

describe('start address', () => {
  it.each([
    ['', 'URL is required'],
    ['127.0.0.1:18083', 'Start the address with http:// or https://, for example https://127.0.0.1:18083'],
    ['example.com/shop', 'Start the address with http:// or https://, for example https://example.com/shop'],
    ['ftp://example.com/', undefined], // the back end says which schemes it takes
    ['http://127.0.0.1:18083', undefined],
    ['HTTPS://Example.com/', undefined],
  ])('%j: %j', (typed, want) => {
    expect(addressProblem(typed)).toBe(want);
  });
});

describe('property list', () => {
  it('shows the empty state and leads to the form', async () => {
    new FakeBridge({ ListProperties: () => [] });
    renderAt('/');
    expect(await screen.findByText('Add your first property')).toBeTruthy();
    expect(screen.getByText('Add a URL')).toBeTruthy();
    expect(screen.getByText('No properties yet. Click "Add a new property" to add a URL.')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText('Add a new property'));
    });
    expect(screen.getByText('Site details')).toBeTruthy();
  });

  it('lists properties in the order given and opens one', async () => {
    new FakeBridge({
      ListProperties: () => [
        property({ id: 2, name: 'Newer', url: 'https://newer.example/', icon: 'https://newer.example/favicon.ico' }),
        property({ id: 1, name: 'Older', url: 'https://older.example/', icon: 'Building2' }),
      ],
    });
    const { container } = renderAt('/');
    await screen.findByText('Choose a property to open, or add a new one.');
    const names = [...container.querySelectorAll('.property-card-name')].map((n) => n.textContent);
    expect(names).toEqual(['Newer', 'Older']);
    const img = container.querySelector('img.property-icon')!;
    expect(img.getAttribute('src')).toBe('https://newer.example/favicon.ico');
    expect(img.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(container.querySelector('[data-glyph="Building2"]')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText('Older'));
    });
    expect(screen.getByText('landed on property 1')).toBeTruthy();
  });

  it('leaves competitor crawls out of the own properties, and out of the switcher', async () => {
    new FakeBridge({
      ListProperties: () => [
        property({ id: 3, name: 'Competitor \u00b7 rival.test', url: 'https://rival.test/' }),
        property({ id: 1, name: 'Shop', url: 'https://shop.example/' }),
      ],
      GetProperty: (id: number) => property({ id, name: id === 3 ? 'Competitor \u00b7 rival.test' : 'Shop' }),
    });
    const { container } = renderAt('/');
    await screen.findByText('Choose a property to open, or add a new one.');
    expect([...container.querySelectorAll('.property-card-name')].map((n) => n.textContent)).toEqual(['Shop']);
    expect(screen.getByText(/^1 property · 1 competitor crawl, opened from the Competitors page/)).toBeTruthy();
  });

  it('shows a failure with Retry, and the settings button', async () => {
    let fail = true;
    const fake = new FakeBridge({
      ListProperties: () => {
        if (fail) throw new Error('database is locked');
        return [];
      },
    });
    renderAt('/');
    expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
    fail = false;
    await act(async () => {
      fireEvent.click(screen.getByText('Retry'));
    });
    expect(await screen.findByText('Add your first property')).toBeTruthy();
    expect(fake.callsOf('ListProperties')).toHaveLength(2);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Open settings' }));
    });
    expect(screen.getByText('settings page')).toBeTruthy();
  });
});
