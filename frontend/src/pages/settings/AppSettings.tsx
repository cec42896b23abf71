import { useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import * as Tabs from '@radix-ui/react-tabs';
import { Download, Settings } from 'lucide-react';
import {
  CheckForUpdates,
  GetAppVersion,
  GetIntegrations,
  GetProxySettings,
  HasVendorAccountToken,
  RefreshProxyList,
  SetIntegrations,
  SetProxySettings,
  SetVendorAccountToken,
} from '../../bridge/api';
import { openExternal } from '../../bridge';
import type { AppUpdateInfo, Integrations } from '../../bridge/types';
import { Card } from '../../components/Card';
import { PageHeader } from '../../components/PageHeader';
import { vendorSite } from '../../components/help';
import { ThemeToggle } from '../../layout/theme';
import { errorMessage } from '../../components/errors';
import { GoogleConnections } from './GoogleConnections';
import '../searchconsole/searchconsole.css';
import './settings.css';

export const defaultProxyListURL = 'https://cdn.jsdelivr.net/gh/proxifly/free-proxy-list@main/proxies/all/data.txt';

type FieldKind = 'bool' | 'text' | 'password';
interface Provider {
  key: string;
  label: string;
  description: string;
  site?: string;
  fields: { key: string; label: string; kind: FieldKind }[];
}

const providers: Provider[] = [
  {
    key: 'google',
    label: 'Google Account Connection',
    description: 'Connect your Google account to enable Search Console & Analytics features.',
    fields: [],
  },
  {
    key: 'gemini',
    label: 'Gemini AI Features',
    description: "Gemini features proxy through Quorvatel server. You don't need an API key anymore!",
    fields: [{ key: 'extract_embeddings', label: 'Extract embeddings during crawl', kind: 'bool' }],
  },
  {
    key: 'linear',
    label: 'Linear',
    description: 'Linear is the task-management API; create the key under Settings, API in Linear.',
    site: 'https://linear.app',
    fields: [
      { key: 'enabled', label: 'Linear Enabled', kind: 'bool' },
      { key: 'api_key', label: 'API Key', kind: 'password' },
      { key: 'team_id', label: 'Team ID', kind: 'text' },
    ],
  },
  {
    key: 'jira',
    label: 'Jira',
    description: 'Jira API for task management.',
    site: 'https://www.atlassian.com/software/jira',
    fields: [
      { key: 'enabled', label: 'Jira Enabled', kind: 'bool' },
      { key: 'cloud_base_url', label: 'Cloud Base URL', kind: 'text' },
      { key: 'email', label: 'Account email', kind: 'text' },
      { key: 'api_token', label: 'API token', kind: 'password' },
      { key: 'project_key', label: 'Project Key', kind: 'text' },
      { key: 'issue_type', label: 'Issue type (optional)', kind: 'text' },
    ],
  },
  {
    key: 'searxng',
    label: 'SearxNG (meta search)',
    description:
      'Optional SearxNG instances serve backlink discovery in the In Search tab; paste their base addresses here.',
    site: 'https://docs.searxng.org',
    fields: [
      { key: 'enabled', label: 'SearxNG Enabled', kind: 'bool' },
      { key: 'instances', label: 'Instances (one per line)', kind: 'text' },
    ],
  },
];

function IntegrationsTab() {
  const [map, setMap] = useState<Integrations>({});
  const [loaded, setLoaded] = useState(false);
  const [loadFailed, setLoadFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState('');
  useEffect(() => {
    GetIntegrations()
      .then((m) => setMap(m))
      .catch(() => setLoadFailed(true))
      .finally(() => setLoaded(true));
  }, []);
  const set = (p: string, k: string, v: string) => setMap((m) => ({ ...m, [p]: { ...(m[p] ?? {}), [k]: v } }));
  const save = async () => {
    setSaving(true);
    try {
      await SetIntegrations(map);
      setStatus('Saved');
    } catch {
      setStatus('Failed to save');
    } finally {
      setSaving(false);
    }
  };
  return (
    <Card title="Integrations">
      <p className="muted">API keys and config for integrations. Structure matches .config.yaml.</p>
      {loadFailed && (
        <p className="field-error">The stored integrations could not be read; saving is off so they are not overwritten.</p>
      )}
      <Tabs.Root defaultValue={providers[0].key} className="report-tabs">
        <Tabs.List className="report-tab-list" aria-label="Integration providers">
          {providers.map((p) => (
            <Tabs.Trigger key={p.key} value={p.key} className="report-tab">
              {p.label}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        {providers.map((p) => (
          <Tabs.Content key={p.key} value={p.key} className="settings-provider">
            <h3 className="section-title">{p.label}</h3>
            <p className="muted">{p.description}</p>
            {p.site && (
              <button type="button" className="btn btn-small" onClick={() => openExternal(p.site!)}>
                Open in browser
              </button>
            )}
            {p.key === 'google' && <GoogleConnections />}
            {p.fields.map((f) => {
              const v = map[p.key]?.[f.key] ?? '';
              const id = `int-${p.key}-${f.key}`;
              if (f.kind === 'bool')
                return (
                  <label key={f.key} className="settings-check" htmlFor={id}>
                    <input id={id} type="checkbox" checked={v === 'true'}
                      onChange={(e) => set(p.key, f.key, e.target.checked ? 'true' : 'false')} />
                    {f.label} <span className="muted">{v === 'true' ? 'On' : 'Off'}</span>
                  </label>
                );
              return (
                <label key={f.key} className="field" htmlFor={id}>
                  <span className="field-label">{f.label}</span>
                  {f.key === 'instances' ? (
                    <textarea id={id} rows={3} value={v} placeholder="https://searx.example.org"
                      onChange={(e) => set(p.key, f.key, e.target.value)} />
                  ) : (
                    <input id={id} type={f.kind === 'password' ? 'password' : 'text'} autoComplete="off" value={v}
                      placeholder={f.label} onChange={(e) => set(p.key, f.key, e.target.value)} />
                  )}
                </label>
              );
            })}
          </Tabs.Content>
        ))}
      </Tabs.Root>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" disabled={!loaded || loadFailed || saving} onClick={save}>
          {saving ? 'Saving…' : 'Save integrations'}
        </button>
        {status && <span className="muted">{status}</span>}
      </div>
    </Card>
  );
}

const proxyURL = (s: string) => (s.trim() === '' ? defaultProxyListURL : s.trim());

function ProxyTab() {
  const [enabled, setEnabled] = useState(false);
  const [listURL, setListURL] = useState(defaultProxyListURL);
  const [loadFailed, setLoadFailed] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [status, setStatus] = useState('');
  useEffect(() => {
    GetProxySettings()
      .then((p) => {
        setEnabled(!!p.enabled);
        setListURL(proxyURL(p.list_url ?? ''));
      })
      .catch(() => setLoadFailed(true))
      .finally(() => setLoaded(true));
  }, []);
  const save = async () => {
    try {
      await SetProxySettings({ enabled, list_url: listURL });
      setStatus('Saved');
    } catch {
      setStatus('Failed to save');
    }
  };
  const refresh = async () => {
    try {
      await RefreshProxyList();
      setStatus('List refreshed.');
    } catch {
      setStatus('Refresh failed or proxy disabled.');
    }
  };
  return (
    <Card title="Proxy (scraping)">
      <p className="muted">
        Use a proxy list for crawl requests. List is loaded on app open and every hour; failed proxies are removed and never
        re-used.
      </p>
      {loadFailed && <p className="field-error">The proxy setting could not be read; saving is off.</p>}
      <label className="settings-check">
        <input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} /> Use proxy list for scraping
      </label>
      <label className="field">
        <span className="field-label">Proxy list URL</span>
        <input type="text" value={listURL} placeholder={defaultProxyListURL} onChange={(e) => setListURL(proxyURL(e.target.value))} />
      </label>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" disabled={!loaded || loadFailed} onClick={save}>
          Save proxy settings
        </button>
        <button type="button" className="btn" disabled={!enabled} onClick={refresh}>
          Refresh list
        </button>
        {status && <span className="muted">{status}</span>}
      </div>
    </Card>
  );
}

// The vendor account token authenticates the relay; it is a credential, so
// the field only ever sends a new value and never shows the stored one.
function VendorAccountCard() {
  const [has, setHas] = useState<boolean | null>(null);
  const [token, setToken] = useState('');
  const [status, setStatus] = useState('');
  const reload = () => HasVendorAccountToken().then(setHas).catch(() => setHas(null));
  useEffect(() => {
    reload();
  }, []);
  const save = async (value: string) => {
    try {
      await SetVendorAccountToken(value);
      setToken('');
      setStatus(value.trim() ? 'Saved' : 'Removed');
      reload();
    } catch (e) {
      setStatus(errorMessage(e, 'Failed to save'));
    }
  };
  return (
    <Card title="Vendor account">
      <p className="muted">
        Search Console, Analytics, PageSpeed and AI features reach Google through the Quorvatel server under your account
        token. {has === null ? '' : has ? 'A token is stored.' : 'No token is stored.'}
      </p>
      <label className="field">
        <span className="field-label">Account token</span>
        <input type="password" autoComplete="off" value={token} placeholder="Paste your account token"
          onChange={(e) => setToken(e.target.value)} />
      </label>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" disabled={token.trim() === ''} onClick={() => save(token)}>
          {has ? 'Replace token' : 'Save token'}
        </button>
        {has && (
          <button type="button" className="btn btn-danger" onClick={() => save('')}>
            Remove token
          </button>
        )}
        {status && <span className="muted">{status}</span>}
      </div>
    </Card>
  );
}

function AboutCard() {
  const [version, setVersion] = useState('…');
  const [checking, setChecking] = useState(false);
  const [info, setInfo] = useState<AppUpdateInfo | null>(null);
  const [failed, setFailed] = useState('');
  useEffect(() => {
    GetAppVersion().then(setVersion).catch(() => {});
  }, []);
  const check = async () => {
    setChecking(true);
    setFailed('');
    try {
      const i = await CheckForUpdates();
      setInfo(i);
      if (i.error) setFailed(i.error);
    } catch {
      setInfo(null);
      setFailed('Update check failed');
    } finally {
      setChecking(false);
    }
  };
  return (
    <Card title="About Quorvatel">
      <p className="muted">The installed version and update availability come from the Quorvatel web site.</p>
      <p>
        Current version <strong>{version}</strong>
      </p>
      <div className="form-actions">
        <button type="button" className="btn" disabled={checking} onClick={check}>
          {checking ? 'Checking…' : 'Check for updates'}
        </button>
      </div>
      {failed && <p className="field-error">{failed}</p>}
      {!failed && info && info.update_available && (
        <div className="settings-update">
          <p>{`Quorvatel ${info.latest_version} is available.`}</p>
          {info.release_notes && <p className="muted">{info.release_notes}</p>}
          <button type="button" className="btn btn-primary" onClick={() => openExternal(info.download_url?.trim() || vendorSite)}>
            <Download size={14} /> Download update
          </button>
        </div>
      )}
      {!failed && info && !info.update_available && (
        <p>{`You're on the latest version${info.latest_version ? ` (${info.latest_version})` : ''}.`}</p>
      )}
    </Card>
  );
}

export function AppSettings() {
  return (
    <div className="standalone-page">
      <div className="standalone-body stack">
        <PageHeader icon={Settings} title="Settings" description="Application-wide preferences, integrations, and proxy." />
        <Tabs.Root defaultValue="appearance" className="report-tabs">
          <Tabs.List className="report-tab-list" aria-label="Settings">
            <Tabs.Trigger value="appearance" className="report-tab">Appearance</Tabs.Trigger>
            <Tabs.Trigger value="integrations" className="report-tab">Integrations</Tabs.Trigger>
            <Tabs.Trigger value="proxy" className="report-tab">Proxy</Tabs.Trigger>
          </Tabs.List>
          <Tabs.Content value="appearance">
            <Card title="Appearance">
              <p className="muted">Choose light or dark theme for the app.</p>
              <div className="form-actions">
                <ThemeToggle /> <span>Toggle theme</span>
              </div>
            </Card>
          </Tabs.Content>
          <Tabs.Content value="integrations" className="stack">
            <VendorAccountCard />
            <IntegrationsTab />
          </Tabs.Content>
          <Tabs.Content value="proxy">
            <ProxyTab />
          </Tabs.Content>
        </Tabs.Root>
        <AboutCard />
        <Link to="/" className="link-button">
          Back to properties
        </Link>
      </div>
    </div>
  );
}
