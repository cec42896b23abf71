// The property's Google choices: which connected account its requests act
// as, which Search Console site and which GA4 property it reads. The site
// and property lists come from the chosen account.
import { useEffect, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { GetAnalyticsProperties, type AnalyticsProperty } from '../../bridge/analytics';
import { UpdatePropertyIntegrations } from '../../bridge/api';
import {
  GetPropertyGoogleConnection,
  GetSearchConsoleSites,
  ListGoogleIntegrationAccounts,
  SetPropertyGoogleConnection,
  type GoogleAccount,
} from '../../bridge/google';
import type { Property } from '../../bridge/types';
import { Card } from '../../components/Card';
import { errorMessage } from '../../components/errors';

export function PropertyIntegrations({ property, onSaved }: { property: Property; onSaved?: () => void }) {
  const [accounts, setAccounts] = useState<GoogleAccount[]>([]);
  const [stored, setStored] = useState({
    account: 0,
    site: property.gsc_site_url.Valid ? property.gsc_site_url.String : '',
    ga: property.ga_property_id.Valid ? property.ga_property_id.String : '',
  });
  const [account, setAccount] = useState(0);
  const [site, setSite] = useState(stored.site);
  const [sites, setSites] = useState<string[]>([]);
  const [sitesError, setSitesError] = useState('');
  const [sitesLoading, setSitesLoading] = useState(false);
  const [status, setStatus] = useState('');
  const [ga, setGa] = useState(stored.ga);
  const [gaProps, setGaProps] = useState<AnalyticsProperty[]>([]);
  const [gaError, setGaError] = useState('');
  const [gaLoading, setGaLoading] = useState(false);

  useEffect(() => {
    ListGoogleIntegrationAccounts().then(setAccounts).catch(() => setAccounts([]));
    GetPropertyGoogleConnection(property.id)
      .then((id) => {
        setStored((s) => ({ ...s, account: id }));
        setAccount(id);
      })
      .catch(() => undefined);
  }, [property.id]);

  const loadSites = async (accountID: number) => {
    setSitesLoading(true);
    setSitesError('');
    try {
      setSites(await GetSearchConsoleSites(accountID));
    } catch (e) {
      setSites([]);
      setSitesError(errorMessage(e, 'Failed to load sites'));
    } finally {
      setSitesLoading(false);
    }
  };
  const loadGaProps = async (accountID: number) => {
    setGaLoading(true);
    setGaError('');
    try {
      setGaProps(await GetAnalyticsProperties(accountID));
    } catch (e) {
      setGaProps([]);
      setGaError(errorMessage(e, 'Failed to load Analytics properties'));
    } finally {
      setGaLoading(false);
    }
  };
  useEffect(() => {
    void loadSites(account);
    void loadGaProps(account);
  }, [account]);

  const changed = account !== stored.account || site !== stored.site || ga !== stored.ga;
  const save = async () => {
    try {
      await Promise.all([UpdatePropertyIntegrations(property.id, site, ga.trim()), SetPropertyGoogleConnection(property.id, account)]);
      setStored({ account, site, ga: ga.trim() });
      setStatus('Saved');
      setTimeout(() => setStatus(''), 3000);
      onSaved?.();
    } catch {
      setStatus('Error saving');
    }
  };

  // A stored site the account no longer lists stays choosable.
  const siteOptions = site && !sites.includes(site) ? [site, ...sites] : sites;
  // The Admin listing names properties "properties/N"; a stored bare number
  // is the same property.
  const gaValue = ga && !ga.startsWith('properties/') ? `properties/${ga}` : ga;
  const gaOptions = gaValue && !gaProps.some((p) => p.id === gaValue) ? [{ id: gaValue, display_name: '' }, ...gaProps] : gaProps;
  return (
    <Card title="Integrations">
      <div className="integration-cards">
        <div className="integration-card">
          <h3 className="section-title">Google account</h3>
          <label className="field">
            <span className="field-label">Connection</span>
            <select aria-label="Google account" value={account}
              onChange={(e) => {
                setAccount(Number(e.target.value));
                setSite('');
                setGa('');
              }}>
              <option value={0}>Use default connection</option>
              {accounts.map((a) => (
                <option key={a.ID} value={a.ID}>{a.AccountEmail || '(unknown email)'}</option>
              ))}
            </select>
          </label>
        </div>
        <div className="integration-card">
          <h3 className="section-title">Search Console</h3>
          <div className="field">
            <span className="field-label">Site</span>
            <div className="inline-row">
              <select aria-label="Search Console site" value={site} onChange={(e) => setSite(e.target.value)}>
                <option value="">(None)</option>
                {siteOptions.map((s) => <option key={s} value={s}>{s}</option>)}
              </select>
              <button type="button" className="icon-button" aria-label="Refresh sites" onClick={() => void loadSites(account)}
                disabled={sitesLoading}>
                <RefreshCw size={14} className={sitesLoading ? 'spin' : ''} />
              </button>
            </div>
          </div>
          {sitesError && <p className="field-error">{sitesError}</p>}
        </div>
        <div className="integration-card">
          <h3 className="section-title">Google Analytics (GA4)</h3>
          <div className="field">
            <span className="field-label">Property</span>
            <div className="inline-row">
              <select aria-label="Analytics property" value={gaValue} onChange={(e) => setGa(e.target.value)}>
                <option value="">(None)</option>
                {gaOptions.map((p) => (
                  <option key={p.id} value={p.id}>{p.display_name ? `${p.display_name} (${p.id.replace('properties/', '')})` : p.id}</option>
                ))}
              </select>
              <button type="button" className="icon-button" aria-label="Refresh Analytics properties"
                onClick={() => void loadGaProps(account)} disabled={gaLoading}>
                <RefreshCw size={14} className={gaLoading ? 'spin' : ''} />
              </button>
            </div>
          </div>
          {gaError && <p className="field-error">{gaError}</p>}
        </div>
      </div>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" disabled={!changed} onClick={() => void save()}>
          Save integrations
        </button>
        {status && <span className="muted">{status}</span>}
      </div>
    </Card>
  );
}
