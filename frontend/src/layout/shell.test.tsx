import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';
import { placePopup } from './popupPlacement';
import { Root } from '../App';
import { FakeBridge } from '../test/fakeBridge';

function boxAt(el: HTMLElement, left: number, top: number, width: number, height: number) {
  el.getBoundingClientRect = () =>
    ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;
}

describe('pop-up placement', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  function setup(trigger: { left: number; width: number; haspopup?: string } | null, layerWidth = 200) {
    if (trigger) {
      const t = document.createElement('button');
      t.setAttribute('aria-expanded', 'true');
      if (trigger.haspopup) t.setAttribute('aria-haspopup', trigger.haspopup);
      boxAt(t, trigger.left, 100, trigger.width, trigger.width ? 30 : 0);
      document.body.append(t);
    }
    const layer = document.createElement('div');
    boxAt(layer, 0, 0, layerWidth, 120);
    document.body.append(layer);
    return layer;
  }

  it.each([
    ['under the trigger', { left: 300, width: 80, haspopup: 'menu' }, 1000, '300px', '134px'],
    ['kept inside the right edge', { left: 900, width: 80, haspopup: 'menu' }, 1000, '792px', '134px'],
    ['never left of 8', { left: 2, width: 80 }, 1000, '8px', '134px'],
  ])('puts a corner layer %s', (_name, trigger, viewport, left, top) => {
    const layer = setup(trigger);
    expect(placePopup(layer, document, viewport)).toBe(true);
    expect(layer.style.left).toBe(left);
    expect(layer.style.top).toBe(top);
  });

  it('prefers a menu trigger over other expanded elements', () => {
    setup({ left: 50, width: 40 });
    const layer = setup({ left: 400, width: 40, haspopup: 'menu' });
    placePopup(layer, document, 1000);
    expect(layer.style.left).toBe('400px');
  });

  it('leaves the layer alone without a trigger, with a sizeless one, or when already placed', () => {
    expect(placePopup(setup(null), document, 1000)).toBe(false);
    document.body.innerHTML = '';
    expect(placePopup(setup({ left: 10, width: 0 }), document, 1000)).toBe(false);
    const placed = setup({ left: 10, width: 40 });
    boxAt(placed, 10, 50, 200, 100);
    expect(placePopup(placed, document, 1000)).toBe(false);
  });
});

describe('error boundary', () => {
  it('shows the error and renders again on Try again', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    let broken = true;
    function Fragile() {
      if (broken) throw new Error('render failed');
      return <div>all good</div>;
    }
    render(
      <ErrorBoundary>
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Something went wrong')).toBeTruthy();
    expect(screen.getByText('render failed')).toBeTruthy();
    expect(spy.mock.calls.some((c) => c[0] === 'ErrorBoundary caught an error:')).toBe(true);
    broken = false;
    fireEvent.click(screen.getByText('Try again'));
    expect(screen.getByText('all good')).toBeTruthy();
    spy.mockRestore();
  });
});

describe('start-up', () => {
  afterEach(() => vi.useRealTimers());

  it('shows the splash for 2.5 s, fading from 2 s, then the application', async () => {
    vi.useFakeTimers();
    new FakeBridge({ ListProperties: () => [], CheckForUpdates: () => ({ current_version: '0.1.0', latest_version: '', update_available: false }) });
    const { container } = render(<Root />);
    const app = container.querySelector('.app-root') as HTMLElement;
    expect(screen.getByTestId('splash').className).not.toContain('fading');
    expect(app.hidden).toBe(true);
    await act(async () => vi.advanceTimersByTime(2000));
    expect(screen.getByTestId('splash').className).toContain('fading');
    await act(async () => vi.advanceTimersByTime(500));
    expect(screen.queryByTestId('splash')).toBeNull();
    expect(app.hidden).toBe(false);
  });
});
