import { Download, FolderOpen, X } from 'lucide-react';
import { useState } from 'react';
import { OpenExportFolder } from '../bridge/exports';
import { errorMessage } from './errors';

// The notices open now: one export's notice closes the others, which would
// lie over one another under a row of buttons.
const openNotices = new Set<() => void>();

// A button that runs one export and then says where the file went, with a
// way to open its folder, in a notice at the foot of the window until it is
// closed or another export starts.
// A cancelled save dialog leaves no message. rows, when given, counts what
// the file lists (for a list the page does not show): a file of an empty
// list holds only its header row, which the notice then says.
export function ExportButton({ label, run, disabled, rows }: {
  label: string;
  run: () => Promise<string>;
  disabled?: boolean;
  rows?: () => Promise<number> | number;
}) {
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState('');
  const [empty, setEmpty] = useState(false);
  const [error, setError] = useState('');
  const close = () => {
    openNotices.delete(close);
    setSaved('');
    setError('');
  };
  const start = async () => {
    for (const other of [...openNotices]) if (other !== close) other();
    openNotices.add(close);
    setBusy(true);
    setError('');
    setSaved('');
    setEmpty(false);
    try {
      const path = await run();
      if (path && rows) setEmpty((await Promise.resolve(rows()).catch(() => 1)) === 0);
      setSaved(path);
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
      {(saved || error) && (
        <span className="export-notice small">
          {saved && (
            <span className="export-notice-body export-saved" role="status">
              <span>
                <span className="export-saved-label">Saved to</span> <code>{saved}</code>
              </span>
              {empty && <span>The list was empty: the file holds only its header row.</span>}
              <button type="button" className="link-button" onClick={() => OpenExportFolder(saved).catch((e) => setError(errorMessage(e)))}>
                <FolderOpen size={12} aria-hidden /> Open folder
              </button>
            </span>
          )}
          {error && (
            <span className="export-notice-body error-text" role="alert">
              Export failed: {error}
            </span>
          )}
          <button type="button" className="icon-button" aria-label="Close" onClick={close}>
            <X size={12} aria-hidden />
          </button>
        </span>
      )}
    </span>
  );
}
