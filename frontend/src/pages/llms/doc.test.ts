import { describe, expect, it } from 'vitest';
import { fetchedDoc, isMarkdownAddress, propertyOrigin, resolveLink, rootDoc, titleFromAddress } from './doc';

describe('llms.txt documents', () => {
  it('reads front matter for the title and hides it', () => {
    const cases: { name: string; address: string; text: string; title: string; body: string }[] = [
      { name: 'double-quoted title', address: 'https://a.test/docs/start.md',
        text: '---\ntitle: "Getting Started"\nauthor: x\n---\n\n# Hello\n', title: 'Getting Started', body: '# Hello\n' },
      { name: 'single quotes and blanks', address: 'https://a.test/x.md',
        text: "---\r\nlayout: doc\r\ntitle:   'Setup'  \r\n---\r\nBody", title: 'Setup', body: 'Body' },
      { name: 'first title line wins', address: 'https://a.test/x.md',
        text: '---\ntitle: One\ntitle: Two\n---\nB', title: 'One', body: 'B' },
      { name: 'block without a title', address: 'https://a.test/my-first-guide.md',
        text: '---\ndate: 2026\n---\nB', title: 'my first guide', body: 'B' },
      { name: 'block never closes', address: 'https://a.test/guides/never-closed.MD',
        text: '---\ntitle: Lost\n# text', title: 'never closed', body: '---\ntitle: Lost\n# text' },
      { name: 'no front matter', address: 'https://a.test/my-first-guide.md',
        text: '# Guide\n---\n', title: 'my first guide', body: '# Guide\n---\n' },
      { name: 'percent-encoded name', address: 'https://a.test/caf%C3%A9-menu.md?v=2#top',
        text: 'x', title: 'café menu', body: 'x' },
      { name: 'no file name', address: 'https://a.test/docs/', text: 'x', title: 'document', body: 'x' },
      { name: 'unparsable address', address: 'not a url', text: 'x', title: 'document', body: 'x' },
    ];
    for (const c of cases) expect(fetchedDoc(c.address, c.text), c.name).toEqual({ title: c.title, address: c.address, text: c.body });
  });

  it('opens .md paths in the viewer, whatever the query or fragment', () => {
    const cases: [string, boolean][] = [
      ['https://a.test/guide.md?x=1#top', true],
      ['https://a.test/GUIDE.Md', true],
      ['https://a.test/guide.mdx', false],
      ['https://a.test/page?file=guide.md', false],
      ['https://a.test/page#guide.md', false],
      ['guide.md#top', true], // not an absolute address: read as written
      ['guide.mdown', false],
    ];
    for (const [address, want] of cases) expect(isMarkdownAddress(address), address).toBe(want);
    expect(resolveLink('guide.md?x=1#top', 'https://a.test/docs/llms.txt')).toBe('https://a.test/docs/guide.md?x=1#top');
    expect(resolveLink('/b.md', 'https://a.test/docs/llms.txt')).toBe('https://a.test/b.md');
    expect(resolveLink('x.md', '')).toBe('x.md');
  });

  it('names the root document after its address, falling back to the origin', () => {
    expect(rootDoc({ url: 'https://a.test/.well-known/llms.txt', text: '\n# Site\n\n' }, 'https://a.test/blog/')).toEqual({
      title: 'llms.txt', address: 'https://a.test/.well-known/llms.txt', text: '# Site',
    });
    expect(rootDoc({ url: '', text: '# Site' }, 'a.test:8080/blog')).toEqual({
      title: 'llms.txt', address: 'https://a.test:8080/llms.txt', text: '# Site',
    });
    expect(rootDoc({ url: 'https://a.test/', text: '# Site' }, 'https://a.test/')?.title).toBe('llms.txt');
    expect(rootDoc({ url: 'https://a.test/llms.txt', text: ' \n ' }, 'https://a.test/')).toBeNull();
    expect(propertyOrigin('http://127.0.0.1:5000/x?y')).toBe('http://127.0.0.1:5000');
    expect(propertyOrigin('http://')).toBeNull();
    expect(titleFromAddress('https://a.test/a%ZZ-b.md')).toBe('a%ZZ b');
  });
});
