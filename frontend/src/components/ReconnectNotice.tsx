// Shown where Search Console answered that the Google account must be
// connected again: a way to start the sign-in and the settings to check.
import { useState } from 'react';
import { Link } from 'react-router-dom';
import { TriangleAlert } from 'lucide-react';
import { StartGoogleOAuth } from '../bridge/google';
import { errorMessage } from './errors';

export function ReconnectNotice() {
  const [status, setStatus] = useState('');
  const reconnect = async () => {
    try {
      await StartGoogleOAuth('google');
      setStatus('Finish the sign-in in your browser, then refresh.');
    } catch (e) {
      setStatus(errorMessage(e, 'OAuth failed'));
    }
  };
  return (
    <div className="reconnect-notice" role="alert">
      <TriangleAlert size={18} aria-hidden />
      <div className="reconnect-text">
        <strong>Google account needs to be reconnected</strong>
        <span className="muted">Google no longer accepts the stored sign-in for this property's account. Connect it again to load Search Console data.</span>
        {status && <span className="muted">{status}</span>}
      </div>
      <div className="reconnect-actions">
        <button type="button" className="btn btn-primary btn-small" onClick={() => void reconnect()}>Reconnect Google</button>
        <Link to="/settings" className="btn btn-small">Settings</Link>
      </div>
    </div>
  );
}
