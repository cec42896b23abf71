// Monitoring: what changed since the last crawl's baseline (robots.txt, the
// sitemaps' address total, new noindex on pages with clicks, Core Web Vitals),
// and the pages whose Search Console traffic is decaying.
import { useCallback } from 'react';
import { Activity } from 'lucide-react';
import { GetChangeAlertsForProperty } from '../../bridge/monitoring';
import type { Property } from '../../bridge/types';
import { Card } from '../../components/Card';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { useReport } from '../../components/useReport';
import { useProperty } from '../../layout/propertyContext';
import { ChangeAlertList } from './ChangeAlerts';
import { ContentDecaySection } from './ContentDecay';

export function MonitoringView({ property }: { property: Property }) {
  const propertyID = property.id;
  const fetch = useCallback(() => GetChangeAlertsForProperty(propertyID), [propertyID]);
  const { data, error, refresh, placeholder } = useReport(fetch, 'change alerts', 'Failed to load change alerts');
  return (
    <div className="page">
      <PageHeader
        icon={Activity}
        title="Monitoring"
        description="Changes since the baseline recorded after the last crawl."
        actions={refresh}
      />
      <Card title="Change alerts">
        {placeholder ??
          (data && (
            <>
              {error && <ErrorText>{error}</ErrorText>}
              <ChangeAlertList report={data} propertyID={propertyID} />
            </>
          ))}
      </Card>
      <Card title="Content decay">
        <ContentDecaySection property={property} />
      </Card>
    </div>
  );
}

export default function Monitoring() {
  const property = useProperty();
  if (!property) return null;
  return <MonitoringView property={property} />;
}
