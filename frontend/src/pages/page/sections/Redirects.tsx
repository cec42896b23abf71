import { ArrowDown } from 'lucide-react';
import { numberOf } from '../fields';
import type { PageView } from '../sections';

// A chain of one address is the page itself: no redirect.
export const hasRedirects = (v: PageView) => v.page.redirect_chain.length > 1 || numberOf(v.page, 'redirect_count') > 0;

export function RedirectsSection({ view }: { view: PageView }) {
  // The chain as the crawler recorded it, ending at the page's own address.
  const chain = view.page.redirect_chain.slice();
  if (chain[chain.length - 1] !== view.page.URL) chain.push(view.page.URL);
  return (
    <div className="stack">
      <p className="small muted">
        {numberOf(view.page, 'redirect_count')} redirect{numberOf(view.page, 'redirect_count') === 1 ? '' : 's'} before the page answered.
      </p>
      <ol className="redirect-chain">
        {chain.map((u, i) =>
          i < chain.length - 1 ? (
            <li key={i}>
              <span className="wrap">{u}</span>
              <ArrowDown size={14} className="dim" aria-hidden />
            </li>
          ) : (
            <li key={i}><strong className="wrap">{u}</strong></li>
          ),
        )}
      </ol>
    </div>
  );
}
