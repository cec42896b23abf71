import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ThemeProvider, ThemeToggle, initialTheme } from './theme';

function systemPrefersDark(dark: boolean) {
  vi.stubGlobal('matchMedia', (q: string) => ({ matches: dark && q.includes('dark'), media: q }));
}

describe('theme', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['stored light, dark system', 'light', true, 'light'],
    ['stored dark, light system', 'dark', false, 'dark'],
    ['nothing stored, dark system', null, true, 'dark'],
    ['nothing stored, light system', null, false, 'light'],
    ['junk stored, dark system', 'purple', true, 'dark'],
  ])('%s gives %s', (_case, stored, dark, want) => {
    if (stored !== null) localStorage.setItem('theme', stored);
    systemPrefersDark(dark);
    expect(initialTheme()).toBe(want);
  });

  it('puts the dark class on the root and stores every change', () => {
    systemPrefersDark(true);
    render(
      <ThemeProvider>
        <ThemeToggle />
      </ThemeProvider>,
    );
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(localStorage.getItem('theme')).toBe('dark');
    fireEvent.click(screen.getByRole('button', { name: 'Toggle theme' }));
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(localStorage.getItem('theme')).toBe('light');
  });
});
