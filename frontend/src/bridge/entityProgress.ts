// Where a property's entity extraction stands: the pages its crawls stored
// for extraction since its last crawl began, by how each came out.
import { call } from './index';

export interface EntityExtractionStatus {
  property_id: number;
  total: number;
  queued: number;
  found: number;
  none: number;
  failed: number;
  stopped: number; // never read: the crawl that stored them was stopped
  ahead: number; // other properties' pages queued before these, read first
}

// Sent after each page the model has been asked about, and when a stop
// drops a crawl's pages.
export const entityProgressEvent = 'entities:progress';

export const GetEntityExtractionStatus = (propertyID: number) =>
  call<EntityExtractionStatus>('GetEntityExtractionStatus', propertyID);
