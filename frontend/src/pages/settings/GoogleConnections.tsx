// The Google account connections of the application settings: sign-in at
// the vendor service in the system browser, then the account list polled
// until the new connection shows up; each connection can be removed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { RefreshCw, Trash2 } from 'lucide-react';
import { GetIntegrations } from '../../bridge/api';
import {
  ListGoogleIntegrationAccounts,
  RemoveGoogleIntegrationAccount,
  StartGoogleOAuth,
  type GoogleAccount,
} from '../../bridge/google';
import { errorMessage } from '../../components/errors';

export const pollIntervalMs = 2000;
export const pollAttempts = 30;

export function GoogleConnections() {
  const [accounts, setAccounts] = useState<GoogleAccount[]>([]);
  const [loading, setLoading] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState('');
  const stopped = useRef(false);
  useEffect(() => () => {
    stopped.current = true;
  }, []);

  const reload = useCallback(async () => {
    setLoading(true);
    try {
      setAccounts(await ListGoogleIntegrationAccounts());
      setError('');
    } catch (e) {
      setError(errorMessage(e, 'Failed to load Google connections'));
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);

  const connect = async () => {
    setError('');
    try {
      await StartGoogleOAuth('google');
    } catch (e) {
      setError(errorMessage(e, 'OAuth failed'));
      return;
    }
    void GetIntegrations().catch(() => undefined);
    setWaiting(true);
    try {
      for (let i = 0; i < pollAttempts && !stopped.current; i++) {
        try {
          const got = await ListGoogleIntegrationAccounts();
          setAccounts(got);
          if (got.length > 0) return;
        } catch {
          // keep asking; the last request below reports
        }
        await new Promise((r) => setTimeout(r, pollIntervalMs));
      }
      if (!stopped.current) {
        try {
          setAccounts(await ListGoogleIntegrationAccounts());
        } catch {
          await reload();
        }
      }
    } finally {
      if (!stopped.current) setWaiting(false);
    }
  };

  const remove = async (a: GoogleAccount) => {
    const who = a.AccountEmail.trim() || '(unknown email)';
    if (!window.confirm('Disconnect ' + who + '?')) return;
    try {
      await RemoveGoogleIntegrationAccount(a.ID);
      await reload();
    } catch (e) {
      window.alert(errorMessage(e, 'Failed to remove the connection'));
    }
  };

  return (
    <div className="stack google-connections">
      <div className="form-actions">
        <button type="button" className="btn btn-primary" onClick={() => void connect()} disabled={waiting}>
          {accounts.length > 0 ? 'Connect another Google account' : 'Connect with Google'}
        </button>
        {waiting && <span className="muted">Waiting for the sign-in in your browser…</span>}
      </div>
      {error && <p className="field-error" role="alert">{error}</p>}
      <div className="google-list-head">
        <h4 className="section-title">Google connections</h4>
        <button type="button" className="icon-button" aria-label="Refresh Google connections" onClick={() => void reload()}
          disabled={loading}>
          <RefreshCw size={14} className={loading ? 'spin' : ''} />
        </button>
      </div>
      {accounts.length === 0 ? (
        <p className="muted">No Google connections stored yet. Click "Connect with Google" to add one.</p>
      ) : (
        <ul className="google-accounts" aria-label="Google connections">
          {accounts.map((a) => (
            <li key={a.ID} className="google-account">
              <div>
                <div className="google-email">{a.AccountEmail.trim() || '(unknown email)'}</div>
                {a.Scopes.length > 0 && <div className="muted">{a.Scopes.join(', ')}</div>}
              </div>
              <button type="button" className="icon-button" aria-label={`Remove ${a.AccountEmail}`} onClick={() => void remove(a)}>
                <Trash2 size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
