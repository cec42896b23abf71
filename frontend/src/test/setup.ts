import { afterEach, beforeEach, vi } from 'vitest';
import { cleanup } from '@testing-library/react';
import { setTransport } from '../bridge';

// Pages log failed calls to the console by design; keep test output readable.
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  cleanup();
  setTransport(null);
  localStorage.clear();
  sessionStorage.clear();
  document.documentElement.className = '';
});
