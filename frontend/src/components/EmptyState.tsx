import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';

export function EmptyState({ icon: Icon, title, children, action, dashed }: {
  icon?: LucideIcon;
  title?: ReactNode;
  children?: ReactNode;
  action?: ReactNode;
  dashed?: boolean;
}) {
  return (
    <div className={`empty-state ${dashed ? 'dashed' : ''}`}>
      {Icon && <Icon className="empty-icon" size={28} aria-hidden />}
      {title && <div className="empty-title">{title}</div>}
      {children && <div className="empty-text">{children}</div>}
      {action && <div className="empty-action">{action}</div>}
    </div>
  );
}
