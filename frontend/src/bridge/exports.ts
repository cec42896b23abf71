// The export methods. Each answers the saved file's path, or "" when the
// user cancelled the save dialog.
import { call } from './index';

export const SaveVerificationsCSV = (fileName: string, csv: string) => call<string>('SaveVerificationsCSV', fileName, csv);
export const ExportAnalyticsSectionCSV = (propertyID: number, section: string, start: string, end: string) =>
  call<string>('ExportAnalyticsSectionCSV', propertyID, section, start, end);
export const ExportSearchConsoleCSV = (propertyID: number, start: string, end: string) =>
  call<string>('ExportSearchConsoleCSV', propertyID, start, end);
export const ExportWebpagesJSONL = (propertyID: number) => call<string>('ExportWebpagesJSONL', propertyID);
export const ExportDashboardSummary = (propertyID: number) => call<string>('ExportDashboardSummary', propertyID);
export const ExportGeneratedSitemap = (propertyID: number) => call<string>('ExportGeneratedSitemap', propertyID);
export const PreviewGeneratedSitemapCount = async (propertyID: number): Promise<number> =>
  (await call<{ url_count?: number } | null>('PreviewGeneratedSitemapCount', propertyID))?.url_count ?? 0;
export const OpenExportFolder = (path: string) => call<void>('OpenExportFolder', path);
