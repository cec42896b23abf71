import { describe, expect, it } from 'vitest';
import { mergeKey } from './pageLinks';

describe('mergeKey', () => {
  it('gives one key to the spellings of one page, as the back end does', () => {
    const cases: [string, string][] = [
      ['https://Example.com/Docs/', 'https://example.com/Docs'],
      ['http://www.example.com:8080/a?q=1#top', 'https://example.com/a?q=1'],
      ['https://example.com/', 'https://example.com'],
      ['https://example.com', 'https://example.com'],
      ['https://example.com/caf%C3%A9/', 'https://example.com/caf%C3%A9'],
      ['ftp://Example.com/x/', 'ftp://example.com/x'],
      ['  ', ''],
      ['relative/Path/', '/relative/path'],
    ];
    for (const [address, key] of cases) expect(mergeKey(address), address).toBe(key);
  });
});
