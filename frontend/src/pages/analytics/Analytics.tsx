// The Analytics page of a property: GA4 totals and the daily trend for the
// chosen dates, then where the sessions came from (channels, sources), who
// they were (countries, cities, devices, browsers, systems, new against
// returning, age, gender) and where they landed. Every report is asked for
// at once; a failed one shows its error in its own card.
import { ExportButton } from '../../components/ExportButton';
import { ExportAnalyticsSectionCSV } from '../../bridge/exports';
import { useCallback, useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { ChartLine, ExternalLink } from 'lucide-react';
import { openExternal } from '../../bridge';
import {
  GetAnalyticsBrowsers,
  GetAnalyticsProperties,
  GetAnalyticsChannels,
  GetAnalyticsDailyTrend,
  GetAnalyticsDemographicsAge,
  GetAnalyticsDemographicsGender,
  GetAnalyticsDevices,
  GetAnalyticsLandingPages,
  GetAnalyticsNewVsReturning,
  GetAnalyticsOS,
  GetAnalyticsPageReport,
  GetAnalyticsReport,
  GetAnalyticsTopCities,
  GetAnalyticsTopCountries,
  GetAnalyticsTopSources,
  type AnalyticsDailyRow,
  type AnalyticsDimensionRow,
  type AnalyticsLandingPageRow,
  type AnalyticsPageStats,
  type AnalyticsReport,
} from '../../bridge/analytics';
import { GetScrapeResultIDByPropertyAndURL } from '../../bridge/api';
import { GetPropertyGoogleConnection } from '../../bridge/google';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { ReconnectNotice } from '../../components/ReconnectNotice';
import { Skeleton } from '../../components/Skeleton';
import { help } from '../../components/help';
import { useProperty } from '../../layout/propertyContext';
import { DateWindowBar, useDateWindow } from '../searchconsole/DateWindow';
import { PartError, settle, type Part } from '../searchconsole/reportParts';
import { fmtInt, fmtPct, isReauth } from '../searchconsole/scView';
import { BarList } from './BarList';
import { addressOf, fmtDuration, gaDate } from './analyticsView';
import '../reports/reports.css';
import '../searchconsole/searchconsole.css';
import './analytics.css';

interface Loaded {
  report: AnalyticsReport;
  trend: AnalyticsDailyRow[];
  channels: AnalyticsDimensionRow[];
  sources: Record<string, number>;
  countries: AnalyticsDimensionRow[];
  cities: AnalyticsDimensionRow[];
  devices: AnalyticsDimensionRow[];
  browsers: AnalyticsDimensionRow[];
  os: AnalyticsDimensionRow[];
  newVsReturning: AnalyticsDimensionRow[];
  age: AnalyticsDimensionRow[];
  gender: AnalyticsDimensionRow[];
  landing: AnalyticsLandingPageRow[];
  pages: Record<string, AnalyticsPageStats>;
}
type Data = { [K in keyof Loaded]: Part<Loaded[K]> };

interface PageRow extends AnalyticsPageStats {
  path: string;
}

export default function Analytics() {
  const property = useProperty();
  const navigate = useNavigate();
  const dateWindow = useDateWindow();
  const { start, end } = dateWindow;
  const [data, setData] = useState<Data | null>(null);
  const [loading, setLoading] = useState(false);
  const [openError, setOpenError] = useState('');
  const ga = property?.ga_property_id.Valid ? property.ga_property_id.String.trim() : '';
  const pid = property?.id ?? 0;

  // The header names the Analytics property as its account lists it; the
  // stored id stands in until (or unless) that list answers.
  const [gaName, setGaName] = useState('');
  useEffect(() => {
    setGaName('');
    if (!pid || !ga) return;
    let live = true;
    const id = ga.startsWith('properties/') ? ga : `properties/${ga}`;
    GetPropertyGoogleConnection(pid)
      .then((account) => (account ? GetAnalyticsProperties(account) : []))
      .then((list) => {
        const name = list.find((p) => p.id === id)?.display_name ?? '';
        if (live && name) setGaName(`${name} (${id.replace('properties/', '')})`);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [pid, ga]);

  const load = useCallback(async () => {
    if (!pid || !ga) return;
    setLoading(true);
    const a = [pid, ga, start, end] as const;
    const [report, trend, channels, sources, countries, cities, devices, browsers, os, newVsReturning, age, gender, landing, pages] =
      await Promise.all([
        settle(GetAnalyticsReport(...a)),
        settle(GetAnalyticsDailyTrend(...a)),
        settle(GetAnalyticsChannels(...a)),
        settle(GetAnalyticsTopSources(...a)),
        settle(GetAnalyticsTopCountries(...a)),
        settle(GetAnalyticsTopCities(...a)),
        settle(GetAnalyticsDevices(...a)),
        settle(GetAnalyticsBrowsers(...a)),
        settle(GetAnalyticsOS(...a)),
        settle(GetAnalyticsNewVsReturning(...a)),
        settle(GetAnalyticsDemographicsAge(...a)),
        settle(GetAnalyticsDemographicsGender(...a)),
        settle(GetAnalyticsLandingPages(...a)),
        settle(GetAnalyticsPageReport(...a)),
      ]);
    setData({ report, trend, channels, sources, countries, cities, devices, browsers, os, newVsReturning, age, gender, landing, pages });
    setLoading(false);
  }, [pid, ga, start, end]);
  useEffect(() => {
    void load();
  }, [load]);

  const openPage = async (path: string) => {
    setOpenError('');
    const url = addressOf(property?.url ?? '', path);
    try {
      const id = await GetScrapeResultIDByPropertyAndURL(pid, url);
      if (id) navigate(`/property/${pid}/page/${id}`);
    } catch {
      setOpenError(`${url} has not been crawled yet, so it has no page view.`);
    }
  };

  if (!property) return null;
  const header = (
    <PageHeader icon={ChartLine} title="Analytics" help={help.analytics}
      description={ga ? <>Sessions, page views and audiences from Google Analytics 4 property <strong>{gaName || ga}</strong>.</> : 'Google Analytics 4 reports for this property.'}
      actions={
        <DateWindowBar window={dateWindow} loading={loading} onRefresh={() => void load()}>
          {ga && <ExportButton label="Export CSV" run={() => ExportAnalyticsSectionCSV(pid, 'ga4', start, end)} />}
        </DateWindowBar>
      } />
  );
  if (!ga)
    return (
      <div className="page stack">
        {header}
        <EmptyState icon={ChartLine} title="No Analytics property" dashed
          action={<button type="button" className="btn" onClick={() => navigate(`/property/${pid}/settings`)}>Open property settings</button>}>
          Pick a Google Analytics 4 property in the property's Integrations settings.
        </EmptyState>
      </div>
    );
  if (!data)
    return (
      <div className="page stack">
        {header}
        <Skeleton lines={8} />
      </div>
    );

  const parts = Object.values(data) as Part<unknown>[];
  const reauth = (data.report.ok && data.report.value.needs_google_reconnect === true) || parts.some((p) => !p.ok && isReauth(p.error));
  const rowsOf = <T,>(p: Part<T[]>): T[] => (p.ok ? p.value : []);
  const report = data.report.ok ? data.report.value : null;
  const chart = rowsOf(data.trend).map((r) => ({ date: gaDate(r.date), sessions: r.sessions, views: r.page_views }));
  const sources = data.sources.ok
    ? Object.entries(data.sources.value).map(([value, sessions]) => ({ value, sessions }))
    : [];
  const pageRows: PageRow[] = data.pages.ok ? Object.entries(data.pages.value).map(([path, s]) => ({ path, ...s })) : [];

  const pathCell = (path: string) => (
    <span className="report-url">
      <button type="button" className="link-button report-url-text" onClick={() => void openPage(path)}>{path}</button>
      <button type="button" className="icon-button" aria-label={`Open ${path} in the browser`}
        onClick={() => openExternal(addressOf(property.url, path))}>
        <ExternalLink size={12} />
      </button>
    </span>
  );
  const landingColumns: Column<AnalyticsLandingPageRow>[] = [
    { key: 'path', header: 'Landing page', width: '55%', render: (r) => pathCell(r.path) },
    { key: 'sessions', header: 'Sessions', align: 'right', render: (r) => fmtInt(r.sessions) },
    { key: 'bounce_rate', header: 'Bounce rate', align: 'right', render: (r) => fmtPct(r.bounce_rate) },
  ];
  const pageColumns: Column<PageRow>[] = [
    { key: 'path', header: 'Page', width: '45%', render: (r) => pathCell(r.path) },
    { key: 'sessions', header: 'Sessions', align: 'right', render: (r) => fmtInt(r.sessions) },
    { key: 'page_views', header: 'Views', align: 'right', render: (r) => fmtInt(r.page_views) },
    { key: 'bounce_rate', header: 'Bounce rate', align: 'right', render: (r) => fmtPct(r.bounce_rate) },
    { key: 'average_session_duration', header: 'Avg. session', align: 'right', render: (r) => fmtDuration(r.average_session_duration) },
  ];
  const breakdown = (title: string, p: Part<AnalyticsDimensionRow[]>, label = title) => (
    <Card title={title}>
      <PartError part={p} />
      <BarList rows={rowsOf(p)} label={label} total={report?.total_sessions} />
    </Card>
  );

  return (
    <div className="page stack">
      {header}
      {reauth && <ReconnectNotice />}
      {openError && <ErrorText>{openError}</ErrorText>}
      <PartError part={data.report} />
      <StatGrid>
        <StatCard label="Sessions" value={fmtInt(report?.total_sessions ?? 0)} hint={`${start} – ${end}`} />
        <StatCard label="Page views" value={fmtInt(report?.total_page_views ?? 0)} />
        <StatCard label="Avg. session duration" value={fmtDuration(report?.average_session_duration ?? 0)} />
        <StatCard label="Bounce rate" value={fmtPct(report?.bounce_rate ?? 0)} />
      </StatGrid>
      <Card title="Daily trend">
        <PartError part={data.trend} />
        {chart.length === 0 ? (
          <p className="muted">No Analytics data for these dates.</p>
        ) : (
          <div className="an-chart" aria-label="Sessions and page views per day">
            <ResponsiveContainer width="100%" height={240}>
              <LineChart data={chart} margin={{ top: 8, right: 12, bottom: 0, left: 0 }}>
                <CartesianGrid strokeDasharray="3 3" stroke="var(--border)" />
                <XAxis dataKey="date" tick={{ fontSize: 11 }} minTickGap={24} />
                <YAxis tick={{ fontSize: 11 }} allowDecimals={false}
                  label={{ value: 'Per day', angle: -90, position: 'insideLeft', fontSize: 11 }} />
                <Tooltip />
                <Legend />
                <Line type="monotone" dataKey="sessions" name="Sessions" stroke="var(--primary)" dot={false} strokeWidth={2} isAnimationActive={false} />
                <Line type="monotone" dataKey="views" name="Page views" stroke="var(--warn)" dot={false} strokeWidth={2} isAnimationActive={false} />
              </LineChart>
            </ResponsiveContainer>
          </div>
        )}
      </Card>
      <div className="an-grid">
        {breakdown('Channels', data.channels)}
        <Card title="Sources">
          <PartError part={data.sources} />
          <BarList rows={sources} label="Sources" total={report?.total_sessions} />
        </Card>
        {breakdown('Devices', data.devices)}
        {breakdown('New vs returning', data.newVsReturning)}
        {breakdown('Countries', data.countries)}
        {breakdown('Cities', data.cities)}
        {breakdown('Browsers', data.browsers)}
        {breakdown('Operating systems', data.os)}
        {breakdown('Age', data.age, 'Age brackets')}
        {breakdown('Gender', data.gender)}
      </div>
      <Card title="Landing pages">
        <PartError part={data.landing} />
        <DataTable rows={rowsOf(data.landing)} columns={landingColumns} rowKey={(r, i) => `${r.path}-${i}`}
          filterPlaceholder="Filter landing pages…" initialSort={{ key: 'sessions', dir: 'desc' }} empty="No landing pages for these dates." />
      </Card>
      <Card title="Pages">
        <PartError part={data.pages} />
        <DataTable rows={pageRows} columns={pageColumns} rowKey={(r) => r.path} filterPlaceholder="Filter pages…"
          initialSort={{ key: 'page_views', dir: 'desc' }} empty="No pages for these dates." />
      </Card>
    </div>
  );
}
