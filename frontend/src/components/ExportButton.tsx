import { Download, FolderOpen } from 'lucide-react';
import { useState } from 'react';
import { OpenExportFolder } from '../bridge/exports';
import { errorMessage } from './errors';

// A button that runs one export and then says where the file went, with a
// way to open its folder. A cancelled save dialog leaves no message.
export function ExportButton({ label, run, disabled }: { label: string; run: () => Promise<string>; disabled?: boolean }) {
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState('');
  const [error, setError] = useState('');
  const start = async () => {
    setBusy(true);
    setError('');
    setSaved('');
    try {
      setSaved(await run());
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <span className="export-action">
      <button type="button" className="btn" onClick={start} disabled={disabled || busy} aria-busy={busy}>
        <Download size={14} aria-hidden /> {busy ? 'Exporting…' : label}
      </button>
      {saved && (
        <span className="export-saved small" role="status">
          Saved to <code>{saved}</code>
          <button type="button" className="link-button" onClick={() => OpenExportFolder(saved).catch((e) => setError(errorMessage(e)))}>
            <FolderOpen size={12} aria-hidden /> Open folder
          </button>
        </span>
      )}
      {error && (
        <span className="error-text small" role="alert">
          Export failed: {error}
        </span>
      )}
    </span>
  );
}
