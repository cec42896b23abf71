import { Construction, type LucideIcon } from 'lucide-react';
import { PageHeader } from './PageHeader';
import { EmptyState } from './EmptyState';
import type { HelpEntry } from './help';

// Stands in for a page whose view is not built into this version yet.
export function NotAvailable({ icon, title, description, help }: {
  icon?: LucideIcon;
  title: string;
  description: string;
  help?: HelpEntry;
}) {
  return (
    <div className="page">
      <PageHeader icon={icon} title={title} description={description} help={help} />
      <EmptyState icon={Construction} title="Not available yet" dashed>
        This view is not available yet in this version of Quorvatel.
      </EmptyState>
    </div>
  );
}
