import { issuesOf, recordOf } from '../fields';
import type { PageView } from '../sections';
import { Facts, FindingList } from './FindingList';

export function SocialSection({ view }: { view: PageView }) {
  const og = recordOf(view.page, 'OpenGraph');
  const tw = recordOf(view.page, 'TwitterGraph');
  const findings = [...issuesOf(view.page, 'open_graph'), ...issuesOf(view.page, 'twitter')];
  return (
    <div className="social-grid">
      <div>
        <h3 className="finding-group-title">Open Graph</h3>
        <Facts rows={[['Title', og.Title], ['Description', og.Description], ['Image', og.Image], ['URL', og.URL]]} />
      </div>
      <div>
        <h3 className="finding-group-title">Twitter card</h3>
        <Facts rows={[['Card', tw.Card], ['Handle', tw.Handle], ['Title', tw.Title], ['Description', tw.Description], ['Image', tw.Image]]} />
      </div>
      <div className="social-findings">
        <FindingList issues={findings} empty="No Open Graph or Twitter card findings." />
      </div>
    </div>
  );
}
