import { ChevronLeft, ChevronRight } from 'lucide-react';

export function pageCount(total: number, limit: number): number {
  return Math.max(1, Math.ceil(total / Math.max(1, limit)));
}

// "Showing 51–100 of 1,234" with previous and next buttons.
export function Pager({ page, limit, total, shown, onPage, noun = 'pages' }: {
  page: number;
  limit: number;
  total: number;
  shown: number;
  onPage: (page: number) => void;
  noun?: string;
}) {
  const pages = pageCount(total, limit);
  const first = shown === 0 ? 0 : (page - 1) * limit + 1;
  const last = shown === 0 ? 0 : first + shown - 1;
  return (
    <div className="pager">
      <span className="muted small">
        {shown === 0 ? `No ${noun} on this page` : `Showing ${first.toLocaleString()}–${last.toLocaleString()} of ${total.toLocaleString()} ${noun}`}
      </span>
      <span className="pager-buttons">
        <button type="button" className="icon-button" aria-label="Previous page" disabled={page <= 1} onClick={() => onPage(page - 1)}>
          <ChevronLeft size={16} />
        </button>
        <span className="small">
          Page {page.toLocaleString()} of {pages.toLocaleString()}
        </span>
        <button type="button" className="icon-button" aria-label="Next page" disabled={page >= pages} onClick={() => onPage(page + 1)}>
          <ChevronRight size={16} />
        </button>
      </span>
    </div>
  );
}
