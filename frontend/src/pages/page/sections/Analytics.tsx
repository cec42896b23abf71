// The page's Analytics panel: its sessions and views from the cached page
// figures, then where its sessions came from and who they were, for the
// default window. The per-page reports are asked for together.
import { useEffect, useMemo, useState } from 'react';
import {
  GetAnalyticsBrowsersForPage,
  GetAnalyticsDemographicsAgeForPage,
  GetAnalyticsDemographicsGenderForPage,
  GetAnalyticsDevicesForPage,
  GetAnalyticsSourcesForPage,
  GetAnalyticsTopCitiesForPage,
  GetAnalyticsTopCountriesForPage,
  type AnalyticsDimensionRow,
} from '../../../bridge/analytics';
import { StatCard, StatGrid } from '../../../components/Card';
import { ErrorText } from '../../../components/ErrorText';
import { ReconnectNotice } from '../../../components/ReconnectNotice';
import { Skeleton } from '../../../components/Skeleton';
import { errorMessage } from '../../../components/errors';
import { BarList } from '../../analytics/BarList';
import { pagePath } from '../../analytics/analyticsView';
import { defaultWindow, fmtInt, isReauth } from '../../searchconsole/scView';
import { numberOf } from '../fields';
import type { PageView } from '../sections';
import '../../analytics/analytics.css';

export const hasAnalytics = (v: PageView) => !!v.property?.ga_property_id.Valid && v.property.ga_property_id.String.trim() !== '';

const panels = [
  { title: 'Sources', run: GetAnalyticsSourcesForPage },
  { title: 'Devices', run: GetAnalyticsDevicesForPage },
  { title: 'Countries', run: GetAnalyticsTopCountriesForPage },
  { title: 'Cities', run: GetAnalyticsTopCitiesForPage },
  { title: 'Browsers', run: GetAnalyticsBrowsersForPage },
  { title: 'Age', run: GetAnalyticsDemographicsAgeForPage },
  { title: 'Gender', run: GetAnalyticsDemographicsGenderForPage },
] as const;

type Got = { rows: AnalyticsDimensionRow[]; error?: string };

export function AnalyticsSection({ view }: { view: PageView }) {
  const ga = view.property?.ga_property_id.String.trim() ?? '';
  const path = pagePath(view.page.URL);
  const window = useMemo(() => defaultWindow(new Date()), []);
  const [got, setGot] = useState<Got[] | null>(null);

  useEffect(() => {
    let live = true;
    setGot(null);
    Promise.all(
      panels.map((p) =>
        p.run(view.propertyID, ga, path, window.start, window.end).then(
          (rows): Got => ({ rows }),
          (e): Got => ({ rows: [], error: errorMessage(e, 'Request failed') }),
        ),
      ),
    ).then((all) => live && setGot(all));
    return () => {
      live = false;
    };
  }, [view.propertyID, ga, path, window]);

  const reauth = got?.some((g) => g.error && isReauth(g.error));
  return (
    <div className="stack">
      <p className="muted">Google Analytics for {path}, {window.start} – {window.end}.</p>
      <StatGrid>
        <StatCard label="Sessions" value={fmtInt(numberOf(view.page, 'ga_sessions'))} hint="cached page figures" />
        <StatCard label="Page views" value={fmtInt(numberOf(view.page, 'ga_page_views'))} />
      </StatGrid>
      {reauth && <ReconnectNotice />}
      {!got ? (
        <Skeleton lines={4} />
      ) : (
        <div className="an-grid">
          {panels.map((p, i) => (
            <div key={p.title} className="stack">
              <h3 className="section-title">{p.title}</h3>
              {got[i].error && !isReauth(got[i].error!) && <ErrorText>{got[i].error}</ErrorText>}
              <BarList rows={got[i].rows} label={`${p.title} of this page`} empty="No data for this page." limit={8} />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
