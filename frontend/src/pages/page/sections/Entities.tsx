import { decodeExtractedEntities } from '../../../bridge/decode';
import { PageEntities } from '../../entities/PageEntities';
import type { PageView } from '../sections';

// The entities the crawl stored for the page, and a way to ask again.
export function EntitiesSection({ view }: { view: PageView }) {
  const stored = view.page.extracted_entities;
  return <PageEntities key={view.page.ID} pageID={view.page.ID} stored={stored ? decodeExtractedEntities(stored) : null} />;
}
