import { useEffect, useState } from 'react';
import { Download, X } from 'lucide-react';
import { CheckForUpdates } from '../bridge/api';
import { openExternal } from '../bridge';
import type { AppUpdateInfo } from '../bridge/types';
import { vendorSite } from '../components/help';

export const dismissedKey = 'quorvatel-dismissed-update';

function dismissedVersion(): string | null {
  try {
    return localStorage.getItem(dismissedKey);
  } catch {
    return null;
  }
}

// Whether the banner shows for this check result.
export function bannerVisible(info: AppUpdateInfo | null, dismissed: string | null): boolean {
  return !!info && info.update_available && info.latest_version !== '' && dismissed !== info.latest_version;
}

// Asks once at start whether a newer release exists; a failed check shows nothing.
export function UpdateBanner() {
  const [info, setInfo] = useState<AppUpdateInfo | null>(null);
  const [dismissed, setDismissed] = useState<string | null>(dismissedVersion);

  useEffect(() => {
    let live = true;
    CheckForUpdates()
      .then((i) => live && setInfo(i))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  if (!info || !bannerVisible(info, dismissed)) return null;

  const dismiss = () => {
    try {
      localStorage.setItem(dismissedKey, info.latest_version);
    } catch {
      // hidden for this run anyway
    }
    setDismissed(info.latest_version);
  };
  const download = () => openExternal(info.download_url?.trim() || vendorSite);

  return (
    <div className="update-banner" role="status">
      <span className="update-line">
        {'Quorvatel '}
        {info.latest_version}
        {' is available'}
        {info.current_version ? ` (you have ${info.current_version})` : ''}
      </span>
      {info.release_notes && <span className="update-notes">{info.release_notes}</span>}
      <button type="button" className="btn btn-small btn-primary" onClick={download}>
        <Download size={12} /> Download update
      </button>
      <button type="button" className="icon-button" onClick={dismiss} aria-label="Dismiss update notification">
        <X size={14} />
      </button>
    </div>
  );
}
