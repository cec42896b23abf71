// The property's Google choices: which connected account its requests act
// as, and which Search Console site it reads. The Analytics property keeps
// its stored value here until its own picker exists.
import { useEffect, useState } from 'react';
import { RefreshCw } from 'lucide-react';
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
  const [stored, setStored] = useState({ account: 0, site: property.gsc_site_url.Valid ? property.gsc_site_url.String : '' });
  const [account, setAccount] = useState(0);
  const [site, setSite] = useState(stored.site);
  const [sites, setSites] = useState<string[]>([]);
  const [sitesError, setSitesError] = useState('');
  const [sitesLoading, setSitesLoading] = useState(false);
  const [status, setStatus] = useState('');
  const ga = property.ga_property_id.Valid ? property.ga_property_id.String : '';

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
  useEffect(() => {
    void loadSites(account);
  }, [account]);

  const changed = account !== stored.account || site !== stored.site;
  const save = async () => {
    try {
      await Promise.all([UpdatePropertyIntegrations(property.id, site, ga), SetPropertyGoogleConnection(property.id, account)]);
      setStored({ account, site });
      setStatus('Saved');
      setTimeout(() => setStatus(''), 3000);
      onSaved?.();
    } catch {
      setStatus('Error saving');
    }
  };

  // A stored site the account no longer lists stays choosable.
  const siteOptions = site && !sites.includes(site) ? [site, ...sites] : sites;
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
          <p className="muted">{ga ? `Property ${ga}` : '(None)'}</p>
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
