// Filing a finding as an issue in Jira or Linear. A page calls
// useIssueFiling once, shows IssueButton where a finding can be filed (only
// when a tracker is set up) and renders the hook's dialog; the dialog lets
// the user edit the drafted title and Markdown body, choose the tracker when
// both are set up, and then shows the created issue's key with a link to it.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import Markdown from 'react-markdown';
import { CircleCheck, ExternalLink, TicketPlus, X } from 'lucide-react';
import { openExternal } from '../../bridge';
import { CreateJiraIssue, CreateLinearIssue, GetIntegrations } from '../../bridge/api';
import { ErrorText } from '../ErrorText';
import { errorMessage } from '../errors';
import { portalContainer } from '../portal';
import { configuredTrackers, issueKey, trackerLabel, type IssueDraft, type Tracker } from './issueText';
import './issues.css';

export interface IssueFiling {
  // Whether any tracker is set up (null while the settings load).
  trackers: Tracker[] | null;
  open: (draft: IssueDraft) => void;
  dialog: ReactNode;
}

export function useIssueFiling(propertyID: number): IssueFiling {
  const [trackers, setTrackers] = useState<Tracker[] | null>(null);
  const [draft, setDraft] = useState<IssueDraft | null>(null);
  useEffect(() => {
    let live = true;
    GetIntegrations()
      .then((m) => live && setTrackers(configuredTrackers(m)))
      .catch((e) => {
        console.error('integrations', e);
        if (live) setTrackers([]);
      });
    return () => {
      live = false;
    };
  }, []);
  const open = useCallback((d: IssueDraft) => setDraft(d), []);
  const dialog =
    draft && trackers && trackers.length > 0 ? (
      <IssueDialog propertyID={propertyID} trackers={trackers} draft={draft} onClose={() => setDraft(null)} />
    ) : null;
  return { trackers, open, dialog };
}

// "Create issue", shown only when a tracker is set up.
export function IssueButton({ filing, draft, small, label = 'Create issue' }: {
  filing: IssueFiling;
  draft: () => IssueDraft;
  small?: boolean;
  label?: string;
}) {
  if (!filing.trackers || filing.trackers.length === 0) return null;
  return (
    <button type="button" className={`btn ${small ? 'btn-small' : ''}`} onClick={() => filing.open(draft())}>
      <TicketPlus size={small ? 12 : 14} aria-hidden /> {label}
    </button>
  );
}

interface Created {
  tracker: Tracker;
  url: string;
}

export function IssueDialog({ propertyID, trackers, draft, onClose }: {
  propertyID: number;
  trackers: Tracker[];
  draft: IssueDraft;
  onClose: () => void;
}) {
  const [tracker, setTracker] = useState<Tracker>(trackers[0]);
  const [title, setTitle] = useState(draft.title);
  const [body, setBody] = useState(draft.body);
  const [preview, setPreview] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [created, setCreated] = useState<Created | null>(null);

  const submit = async () => {
    const t = title.trim();
    const d = body.trim();
    if (!t) {
      setError('Title is required');
      return;
    }
    setSending(true);
    setError(null);
    try {
      const url = tracker === 'jira' ? await CreateJiraIssue(propertyID, t, d, '') : await CreateLinearIssue(propertyID, t, d);
      setCreated({ tracker, url });
    } catch (e) {
      console.error('create issue', e);
      setError(errorMessage(e, 'Failed to create issue'));
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(o) => !o && !sending && onClose()}>
      <Dialog.Portal container={portalContainer()}>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog-content issue-dialog">
          <div className="issue-dialog-head">
            <Dialog.Title className="dialog-title">{created ? 'Issue created' : 'Create issue'}</Dialog.Title>
            <Dialog.Close asChild>
              <button type="button" className="icon-button" aria-label="Close" disabled={sending}>
                <X size={16} />
              </button>
            </Dialog.Close>
          </div>
          {created ? (
            <div className="issue-created" role="status">
              <CircleCheck size={28} aria-hidden className="issue-created-icon" />
              <p>
                Created <strong className="issue-key">{issueKey(created.url)}</strong> in {trackerLabel[created.tracker]}.
              </p>
              <button type="button" className="link-button issue-link" onClick={() => openExternal(created.url).catch(() => {})}>
                {created.url} <ExternalLink size={12} aria-hidden />
              </button>
              <div className="issue-actions">
                <button type="button" className="btn btn-primary" onClick={onClose}>Done</button>
              </div>
            </div>
          ) : (
            <form
              className="issue-form"
              onSubmit={(e) => {
                e.preventDefault();
                void submit();
              }}
            >
              <Dialog.Description className="dialog-text">
                {trackers.length > 1
                  ? 'File this finding in Jira or Linear. The property is named at the end of the description.'
                  : `File this finding in ${trackerLabel[trackers[0]]}. The property is named at the end of the description.`}
              </Dialog.Description>
              {trackers.length > 1 && (
                <div className="issue-trackers" role="radiogroup" aria-label="Tracker">
                  {trackers.map((t) => (
                    <button key={t} type="button" role="radio" aria-checked={tracker === t} className={tracker === t ? 'active' : ''} onClick={() => setTracker(t)}>
                      {trackerLabel[t]}
                    </button>
                  ))}
                </div>
              )}
              <label className="field">
                <span className="field-label">Title</span>
                <input value={title} onChange={(e) => setTitle(e.target.value)} aria-invalid={error === 'Title is required'} />
              </label>
              <div className="field">
                <div className="issue-body-head">
                  <span className="field-label" id="issue-body-label">Description (Markdown)</span>
                  <div className="issue-view-toggle" role="group" aria-label="Description view">
                    <button type="button" className={!preview ? 'active' : ''} aria-pressed={!preview} onClick={() => setPreview(false)}>Write</button>
                    <button type="button" className={preview ? 'active' : ''} aria-pressed={preview} onClick={() => setPreview(true)}>Preview</button>
                  </div>
                </div>
                {preview ? (
                  <div className="issue-preview markdown">
                    {body.trim() ? <Markdown>{body}</Markdown> : <p className="muted small">Nothing to preview.</p>}
                  </div>
                ) : (
                  <textarea className="issue-body" value={body} onChange={(e) => setBody(e.target.value)} rows={10} aria-labelledby="issue-body-label" />
                )}
              </div>
              {error && <ErrorText>{error}</ErrorText>}
              <div className="issue-actions">
                <button type="button" className="btn" onClick={onClose} disabled={sending}>Cancel</button>
                <button type="submit" className="btn btn-primary" disabled={sending}>
                  <TicketPlus size={14} aria-hidden /> {sending ? 'Creating…' : `Create in ${trackerLabel[tracker]}`}
                </button>
              </div>
            </form>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
