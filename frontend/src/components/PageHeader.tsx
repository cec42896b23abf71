import type { ReactNode } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import { ExternalLink, Info, X, type LucideIcon } from 'lucide-react';
import { openExternal } from '../bridge';
import { articleURL, type HelpEntry } from './help';
import { portalContainer } from './portal';

// The head of a page: icon, title, description, help, and actions at the right.
export function PageHeader({ icon: Icon, title, description, help, actions }: {
  icon?: LucideIcon;
  title: string;
  description?: ReactNode;
  help?: HelpEntry;
  actions?: ReactNode;
}) {
  const withDialog = help && help.text;
  return (
    <div className="page-header">
      <div className="page-header-main">
        <h1 className="page-title">
          {Icon && <Icon size={20} aria-hidden />}
          {title}
          {withDialog && <HelpDialog entry={help} />}
        </h1>
        {(description || (help && !withDialog)) && (
          <p className="page-description">
            {description}
            {help && !withDialog && (
              <>
                {' '}
                <button type="button" className="link-button" onClick={() => openExternal(articleURL(help.article))}>
                  Read more
                </button>
              </>
            )}
          </p>
        )}
      </div>
      {actions && <div className="page-header-actions">{actions}</div>}
    </div>
  );
}

function HelpDialog({ entry }: { entry: HelpEntry }) {
  return (
    <Dialog.Root>
      <Dialog.Trigger asChild>
        <button type="button" className="icon-button" aria-label="About this page">
          <Info size={16} />
        </button>
      </Dialog.Trigger>
      <Dialog.Portal container={portalContainer()}>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog-content">
          <Dialog.Title className="dialog-title">{entry.title}</Dialog.Title>
          <Dialog.Description className="dialog-text">{entry.text}</Dialog.Description>
          <div className="dialog-actions">
            <button type="button" className="btn btn-primary" onClick={() => openExternal(articleURL(entry.article))}>
              <ExternalLink size={14} /> Read more
            </button>
            <Dialog.Close asChild>
              <button type="button" className="icon-button" aria-label="Close">
                <X size={16} />
              </button>
            </Dialog.Close>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
