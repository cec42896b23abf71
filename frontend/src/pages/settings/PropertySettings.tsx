import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import * as Dialog from '@radix-ui/react-dialog';
import { Plus, Settings, Trash2 } from 'lucide-react';
import {
  DeleteProperty,
  DeletePropertyData,
  GetPropertyCrawlConfig,
  GetPropertyExtractors,
  SetPropertyExtractors,
  UpdatePropertyCrawlConfig,
  UpdatePropertyName,
} from '../../bridge/api';
import type { PropertyExtractor } from '../../bridge/types';
import { Card } from '../../components/Card';
import { PageHeader } from '../../components/PageHeader';
import { help } from '../../components/help';
import { errorMessage } from '../../components/errors';
import { portalContainer } from '../../components/portal';
import { useProperty } from '../../layout/propertyContext';
import { configFromForm, extractorsToSave, formFromConfig, userAgentPresets, type CrawlForm } from './crawlForm';
import { PropertyIntegrations } from './PropertyIntegrations';
import '../searchconsole/searchconsole.css';
import './settings.css';

const sections = [
  { id: 'general', label: 'General' },
  { id: 'integrations', label: 'Integrations' },
  { id: 'crawling', label: 'Crawling' },
  { id: 'extraction', label: 'Extraction' },
  { id: 'danger', label: 'Danger zone' },
];

// Shows a save outcome for a while, then clears it.
function useFlash(): [string, (text: string, ms?: number) => void] {
  const [text, setText] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [
    text,
    (t, ms) => {
      clearTimeout(timer.current);
      setText(t);
      if (ms) timer.current = setTimeout(() => setText(''), ms);
    },
  ];
}

function General({ id, url, name }: { id: number; url: string; name: string }) {
  const [value, setValue] = useState(name);
  const [current, setCurrent] = useState(name);
  const [status, flash] = useFlash();
  const save = async () => {
    const n = value.trim();
    if (n === '') return flash('Name is required');
    if (n === current) return;
    try {
      await UpdatePropertyName(id, n);
      setCurrent(n);
      flash('Saved', 2500);
    } catch (e) {
      flash(errorMessage(e, 'Failed to update name'));
    }
  };
  return (
    <Card title="General">
      <label className="field">
        <span className="field-label">Site URL</span>
        <input type="text" value={url} readOnly />
      </label>
      <label className="field">
        <span className="field-label">Display name</span>
        <input type="text" value={value} onChange={(e) => setValue(e.target.value)} />
      </label>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" onClick={save}>Save</button>
        {status && <span className="muted">{status}</span>}
      </div>
    </Card>
  );
}

function Crawling({ id }: { id: number }) {
  const [form, setForm] = useState<CrawlForm | null>(null);
  const [loadError, setLoadError] = useState('');
  const [status, flash] = useFlash();
  useEffect(() => {
    GetPropertyCrawlConfig(id)
      .then((c) => setForm(formFromConfig(c)))
      .catch((e) => setLoadError(errorMessage(e, 'Failed to load crawl configuration')));
  }, [id]);
  if (loadError)
    return (
      <Card title="Crawl configuration">
        {/* Saving a form that never loaded would overwrite every stored value with empty ones. */}
        <p className="field-error">{loadError}</p>
      </Card>
    );
  if (!form) return <Card title="Crawl configuration"><p className="muted">Loading…</p></Card>;
  const set = (patch: Partial<CrawlForm>) => setForm({ ...form, ...patch });
  const text = (key: keyof CrawlForm, label: string, extra: { password?: boolean; placeholder?: string } = {}) => (
    <label className="field">
      <span className="field-label">{label}</span>
      <input type={extra.password ? 'password' : 'text'} autoComplete="off" placeholder={extra.placeholder}
        value={form[key] as string} onChange={(e) => set({ [key]: e.target.value } as Partial<CrawlForm>)} />
    </label>
  );
  const save = async () => {
    try {
      await UpdatePropertyCrawlConfig(id, configFromForm(form));
      flash('Saved', 3000);
    } catch {
      flash('Failed', 3000);
    }
  };
  return (
    <Card title="Crawl configuration">
      <label className="field">
        <span className="field-label">User-Agent</span>
        <select value={userAgentPresets.some((g) => g.options.some((o) => o.value === form.userAgent)) ? form.userAgent : 'custom'}
          onChange={(e) => e.target.value !== 'custom' && set({ userAgent: e.target.value })}>
          {userAgentPresets.map((g) =>
            g.group === '' ? (
              g.options.map((o) => <option key={o.label} value={o.value}>{o.label}</option>)
            ) : (
              <optgroup key={g.group} label={g.group}>
                {g.options.map((o) => <option key={o.label} value={o.value}>{o.label}</option>)}
              </optgroup>
            ),
          )}
          <option value="custom" disabled>Custom</option>
        </select>
        <input type="text" aria-label="Custom User-Agent" placeholder="Or enter a custom User-Agent string"
          value={form.userAgent} onChange={(e) => set({ userAgent: e.target.value })} />
      </label>
      <label className="field">
        <span className="field-label">Additional headers</span>
        <textarea rows={4} placeholder="Header-Name: value" value={form.headersText}
          onChange={(e) => set({ headersText: e.target.value })} />
      </label>
      {text('cookieHeader', 'Cookie jar', { password: true, placeholder: 'name=value; other=value' })}
      <label className="settings-check">
        <input type="checkbox" checked={form.formLogin} onChange={(e) => set({ formLogin: e.target.checked })} /> Form-based login
      </label>
      {form.formLogin && (
        <div className="settings-indent">
          {text('loginURL', 'Login URL')}
          {text('username', 'Username')}
          {text('password', 'Password', { password: true })}
          {text('usernameSelector', 'Username selector')}
          {text('passwordSelector', 'Password selector')}
          {text('submitSelector', 'Submit selector')}
        </div>
      )}
      <label className="field">
        <span className="field-label">Crawl scope</span>
        <select value={form.scope} onChange={(e) => set({ scope: e.target.value as CrawlForm['scope'] })}>
          <option value="registrable">Registrable domain (include subdomains)</option>
          <option value="host">Hostname only</option>
        </select>
      </label>
      <label className="settings-check">
        <input type="checkbox" checked={form.jsRendering} onChange={(e) => set({ jsRendering: e.target.checked })} /> Use
        JavaScript rendering
      </label>
      {form.jsRendering && text('browserPath', 'Chrome / Chromium path (optional)', { placeholder: 'Leave empty to auto-detect' })}
      <label className="settings-check">
        <input type="checkbox" checked={form.googleJsonld} onChange={(e) => set({ googleJsonld: e.target.checked })} />{' '}
        Google-compatible JSON-LD
      </label>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" onClick={save}>Save crawl config</button>
        {status && <span className="muted">{status}</span>}
      </div>
    </Card>
  );
}

function Extraction({ id }: { id: number }) {
  const [rows, setRows] = useState<PropertyExtractor[] | null>(null);
  const [loadError, setLoadError] = useState('');
  const [status, flash] = useFlash();
  useEffect(() => {
    GetPropertyExtractors(id)
      .then(setRows)
      .catch((e) => setLoadError(errorMessage(e, 'Failed to load extractors')));
  }, [id]);
  if (loadError) return <Card title="Custom extraction"><p className="field-error">{loadError}</p></Card>;
  if (!rows) return <Card title="Custom extraction"><p className="muted">Loading…</p></Card>;
  const edit = (i: number, patch: Partial<PropertyExtractor>) =>
    setRows(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  const save = async () => {
    try {
      await SetPropertyExtractors(id, extractorsToSave(rows));
      flash('Saved', 3000);
    } catch {
      flash('Failed', 3000);
    }
  };
  return (
    <Card title="Custom extraction">
      {rows.map((r, i) => (
        <div key={i} className="settings-extractor">
          <input type="text" aria-label="Name" placeholder="Name" value={r.name} onChange={(e) => edit(i, { name: e.target.value })} />
          <select aria-label="Type" value={r.type} onChange={(e) => edit(i, { type: e.target.value })}>
            <option value="css">CSS</option>
            <option value="regex">Regex</option>
            <option value="xpath">XPath</option>
          </select>
          <input type="text" aria-label="Selector / pattern" placeholder="Selector / pattern" value={r.selector}
            onChange={(e) => edit(i, { selector: e.target.value })} />
          <button type="button" className="icon-button" aria-label="Remove extractor"
            onClick={() => setRows(rows.filter((_, j) => j !== i))}>
            <Trash2 size={14} />
          </button>
        </div>
      ))}
      <div className="form-actions">
        <button type="button" className="btn" onClick={() => setRows([...rows, { name: '', type: 'css', selector: '' }])}>
          <Plus size={14} /> Add extractor
        </button>
        <button type="button" className="btn btn-primary" onClick={save}>Save extractors</button>
        {status && <span className="muted">{status}</span>}
      </div>
    </Card>
  );
}

function Confirm({ trigger, title, text, action, onConfirm }: {
  trigger: string;
  title: string;
  text: string;
  action: string;
  onConfirm: () => Promise<void>;
}) {
  const [open, setOpen] = useState(false);
  const go = async () => {
    try {
      await onConfirm();
      setOpen(false);
    } catch {
      // the confirmation stays open
    }
  };
  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger asChild>
        <button type="button" className="btn btn-danger">{trigger}</button>
      </Dialog.Trigger>
      <Dialog.Portal container={portalContainer()}>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog-content">
          <Dialog.Title className="dialog-title">{title}</Dialog.Title>
          <Dialog.Description className="dialog-text">{text}</Dialog.Description>
          <div className="dialog-actions">
            <Dialog.Close asChild>
              <button type="button" className="btn">Cancel</button>
            </Dialog.Close>
            <button type="button" className="btn btn-danger" onClick={go}>{action}</button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function Section({ id, children }: { id: string; children: ReactNode }) {
  return <div id={`settings-${id}`} data-section={id}>{children}</div>;
}

export default function PropertySettings() {
  const property = useProperty();
  const navigate = useNavigate();
  const [active, setActive] = useState('general');
  useEffect(() => {
    const els = sections.map((s) => document.getElementById(`settings-${s.id}`)).filter((e): e is HTMLElement => !!e);
    if (!els.length || typeof IntersectionObserver === 'undefined') return;
    const obs = new IntersectionObserver((entries) => {
      const seen = entries.filter((e) => e.isIntersecting).map((e) => (e.target as HTMLElement).dataset.section ?? '');
      if (seen[0]) setActive(seen[0]);
    }, { rootMargin: '0px 0px -60% 0px' });
    els.forEach((e) => obs.observe(e));
    return () => obs.disconnect();
  }, [property?.id]);
  if (!property || !property.id)
    return (
      <div className="page">
        <p>Missing property id</p>
        <button type="button" className="btn" onClick={() => navigate('/')}>Back to properties</button>
      </div>
    );
  const id = property.id;
  const go = (s: string) => {
    setActive(s);
    document.getElementById(`settings-${s}`)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };
  return (
    <div className="page stack">
      <PageHeader icon={Settings} title="Property settings" help={help.settings}
        description="Configure integrations, crawling, and extraction for this property." />
      <nav className="settings-onpage" aria-label="On this page">
        <span className="muted">On this page</span>
        {sections.map((s) => (
          <button key={s.id} type="button" className={`link-button ${active === s.id ? 'active' : ''}`}
            aria-current={active === s.id ? 'true' : undefined} onClick={() => go(s.id)}>
            {s.label}
          </button>
        ))}
      </nav>
      <Section id="general"><General key={id} id={id} url={property.url} name={property.name} /></Section>
      <Section id="integrations"><PropertyIntegrations key={id} property={property} /></Section>
      <Section id="crawling"><Crawling key={id} id={id} /></Section>
      <Section id="extraction"><Extraction key={id} id={id} /></Section>
      <Section id="danger">
        <Card title="Danger zone">
          <div className="form-actions">
            <Confirm trigger="Delete data" title="Delete all data?" action="Delete data"
              text="This will remove all scraped pages and results for this property. The property itself will remain; you can crawl again later."
              onConfirm={() => DeletePropertyData(id)} />
            <Confirm trigger="Delete property" title="Delete property and all data?" action="Delete property and data"
              text="This will permanently delete this property and all its scraped data. This cannot be undone."
              onConfirm={async () => {
                await DeleteProperty(id);
                navigate('/', { replace: true });
              }} />
          </div>
        </Card>
      </Section>
    </div>
  );
}
