import { describe, expect, it } from 'vitest';
import { configFromForm, extractorsToSave, formFromConfig, parseHeaders } from './crawlForm';

describe('crawl form', () => {
  it('reads the headers box line by line', () => {
    expect(parseHeaders('# a comment\nX-A: 1\nno colon here\n  X-A : 2  \n: empty name\n\nAccept: a:b')).toEqual({
      'X-A': '2',
      Accept: 'a:b',
    });
  });

  it('saves no form login when it is switched off, whatever its fields hold', () => {
    const f = formFromConfig({ user_agent: '', headers: {}, js_rendering: false, browser_path: '', scope: 'registrable' });
    const cfg = configFromForm({ ...f, formLogin: false, loginURL: 'https://s.test/login', password: 'pw' });
    expect(cfg.form_auth).toBeNull();
  });

  it('turns form login on for a stored record with only a user-name selector and keeps blanks of credentials', () => {
    const f = formFromConfig({
      user_agent: 'UA',
      headers: { 'X-B': 'v' },
      js_rendering: true,
      browser_path: '',
      scope: 'host',
      form_auth: { login_url: '', username: '', password: '', username_selector: '#u', password_selector: '', submit_selector: '' },
      jsonld_validation_mode: 'google',
    });
    expect(f.formLogin).toBe(true);
    expect(f.headersText).toBe('X-B: v');
    const cfg = configFromForm({ ...f, loginURL: ' https://s.test/ ', username: ' me ', password: ' p ', cookieHeader: ' a=b ' });
    expect(cfg).toMatchObject({
      scope: 'host',
      js_rendering: true,
      cookie_header: 'a=b',
      jsonld_validation_mode: 'google',
      form_auth: { login_url: 'https://s.test/', username: ' me ', password: ' p ', username_selector: '#u' },
    });
  });

  it('drops extractor rows without a name', () => {
    expect(extractorsToSave([{ name: ' ', type: 'css', selector: 'h1' }, { name: 'T', type: 'regex', selector: 'x' }])).toEqual([
      { name: 'T', type: 'regex', selector: 'x' },
    ]);
  });
});
