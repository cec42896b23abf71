// What a Google report page shows under its header before the figures: the
// way to the property's Integrations settings while no Google source is
// picked there, and a skeleton while the reports load.
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import type { LucideIcon } from 'lucide-react';
import { EmptyState } from '../../components/EmptyState';
import { Skeleton } from '../../components/Skeleton';

export function SourceMissing({ header, pid, icon, title, children }: {
  header: ReactNode;
  pid: number;
  icon: LucideIcon;
  title: string;
  children: ReactNode;
}) {
  const navigate = useNavigate();
  return (
    <div className="page stack">
      {header}
      <EmptyState icon={icon} title={title} dashed
        action={<button type="button" className="btn" onClick={() => navigate(`/property/${pid}/settings`)}>Open property settings</button>}>
        {children}
      </EmptyState>
    </div>
  );
}

export function ReportsLoading({ header }: { header: ReactNode }) {
  return (
    <div className="page stack">
      {header}
      <Skeleton lines={8} />
    </div>
  );
}
