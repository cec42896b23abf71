// The site's structure as two expandable, searchable trees: the directory
// tree (pages by the folders of their addresses, with findings rolled up into
// folders that have no page of their own) and the crawl tree (pages under the
// first page found linking to them, breadth first from the start address).
import { useCallback, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { ChevronDown, ChevronRight, FolderTree, GitFork, Search } from 'lucide-react';
import { GetSiteCrawlTree, GetSiteDirectoryTree, type SiteTreeNode } from '../../bridge/linking';
import { Badge, statusTone, type Tone } from '../../components/Badge';
import { Card } from '../../components/Card';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { useReport } from '../../components/useReport';
import { countNodes, indexTree, isExpanded, searchTree, visibleRows, type TreeKey } from './siteTree';

const CRAWL_TREE_CAP = 5000;
// The trees count on-page findings only; the page lists elsewhere add the
// security findings, so the same page can show more issues there.
const seoOnly = 'Issues here are on-page SEO findings; Indexation, Priority fixes and the exports add security findings.';
const severityTone = (s?: string): Tone => (s === 'error' ? 'bad' : s === 'warning' ? 'warn' : 'info');

// Levels indented; a deeper row stays at this indent and says its level, so
// a page thousands of links deep is drawn where it can be read.
export const INDENT_LEVELS = 12;
const INDENT_PX = 18;
export const treeIndent = (depth: number) => Math.min(depth, INDENT_LEVELS) * INDENT_PX;

// One row of the tree. Rows are drawn as one flat list, each indented by its
// depth, so a tree thousands of levels deep nests no components.
function TreeRow({ node, k, depth, kids, expanded, hit, toggle, searching }: {
  node: SiteTreeNode;
  k: TreeKey;
  depth: number;
  kids: number;
  expanded: boolean;
  hit: boolean;
  toggle: (k: TreeKey) => void;
  searching: boolean;
}) {
  return (
    <li className={`tree-row ${hit ? 'tree-hit' : ''}`} style={{ paddingLeft: treeIndent(depth) }} role="treeitem"
      aria-expanded={kids ? expanded : undefined} aria-level={depth + 1}>
      {kids ? (
        <button type="button" className="icon-button tree-toggle" aria-label={`${expanded ? 'Collapse' : 'Expand'} ${node.label}`}
          onClick={() => toggle(k)} disabled={searching}>
          {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </button>
      ) : (
        <span className="tree-toggle" />
      )}
      <span className="tree-label">
        {node.id ? (
          <Link to={`../page/${encodeURIComponent(node.id)}`} relative="path" title={node.url}>{node.label}</Link>
        ) : (
          <span title={node.url ?? node.path}>{node.label}</span>
        )}
        <span className="tree-path">{node.label !== node.path ? node.path : ''}</span>
      </span>
      <span className="tree-meta">
        {depth > INDENT_LEVELS && <Badge tone="neutral" title="Levels below the start of the tree">Level {(depth + 1).toLocaleString()}</Badge>}
        {kids > 0 && <span className="muted small">{kids.toLocaleString()} {kids === 1 ? 'child' : 'children'}</span>}
        {node.status_code ? <Badge tone={statusTone(node.status_code)}>{node.status_code}</Badge> : null}
        {node.issue_count ? (
          <Badge tone={severityTone(node.worst_issue_severity)} title={node.worst_issue_severity ? `Worst: ${node.worst_issue_severity}` : undefined}>
            {node.issue_count.toLocaleString()} SEO {node.issue_count === 1 ? 'issue' : 'issues'}
          </Badge>
        ) : null}
      </span>
    </li>
  );
}

export function TreeView({ root, label }: { root: SiteTreeNode; label: string }) {
  const tree = useMemo(() => indexTree(root), [root]);
  const [open, setOpen] = useState<Set<TreeKey>>(() => new Set([0]));
  const [query, setQuery] = useState('');
  const search = useMemo(() => searchTree(tree, query), [tree, query]);
  const rows = useMemo(() => visibleRows(tree, open, search), [tree, open, search]);
  const toggle = useCallback((k: TreeKey) => setOpen((o) => {
    const n = new Set(o);
    if (n.has(k)) n.delete(k);
    else n.add(k);
    return n;
  }), []);
  const expandAll = () => {
    const all = new Set<TreeKey>();
    const stack: TreeKey[] = [0];
    // Opening everything of a very large tree would draw every node; the
    // first levels are what a reader scans.
    while (stack.length && all.size < 2000) {
      const k = stack.pop()!;
      if (tree.children[k].length) {
        all.add(k);
        stack.push(...tree.children[k]);
      }
    }
    setOpen(all);
  };
  return (
    <div className="stack">
      <div className="table-toolbar">
        <label className="filter-box">
          <Search size={14} aria-hidden />
          <input value={query} onChange={(e) => setQuery(e.target.value)} placeholder="Search the tree…" aria-label={`Search the ${label}`} />
        </label>
        {search && <span className="table-count">{search.matches.size.toLocaleString()} matching</span>}
        <div className="table-toolbar-extra">
          <button type="button" className="btn btn-small" onClick={expandAll} disabled={!!search}>Expand all</button>
          <button type="button" className="btn btn-small" onClick={() => setOpen(new Set())} disabled={!!search}>Collapse all</button>
        </div>
      </div>
      {search && search.matches.size === 0 ? (
        <p className="muted">No page matches “{query.trim()}”.</p>
      ) : (
        <ul className="site-tree" role="tree" aria-label={label}>
          {rows.map((k) => (
            <TreeRow key={k} node={tree.nodes[k]} k={k} depth={tree.depth[k]} kids={tree.children[k].length}
              expanded={isExpanded(tree, k, open, search)} hit={!!search?.matches.has(k)} toggle={toggle} searching={!!search} />
          ))}
        </ul>
      )}
    </div>
  );
}

export function SiteStructure({ propertyID }: { propertyID: number }) {
  const fetch = useCallback(async () => {
    const [dirs, crawl] = await Promise.all([GetSiteDirectoryTree(propertyID), GetSiteCrawlTree(propertyID)]);
    return { dirs, crawl };
  }, [propertyID]);
  const { data, error, refresh, placeholder } = useReport(fetch, 'site structure', 'Could not load the site structure');
  const [view, setView] = useState<'directory' | 'crawl'>('directory');
  const sizes = useMemo(() => (data ? { dirs: countNodes(data.dirs.root), crawl: countNodes(data.crawl.root) } : null), [data]);
  if (placeholder) return placeholder;
  if (!data || !sizes) return null;
  if (!data.dirs.root.children?.length && !data.dirs.root.id)
    return (
      <EmptyState icon={FolderTree} title="No pages crawled yet" action={refresh} dashed>
        Crawl the site to see its pages arranged by folder and by the links that reach them.
      </EmptyState>
    );
  return (
    <div className="stack">
      {error && <ErrorText>{error}</ErrorText>}
      <div className="report-filters" role="group" aria-label="Tree">
        <button type="button" className={`btn btn-small ${view === 'directory' ? 'btn-primary' : ''}`} aria-pressed={view === 'directory'}
          onClick={() => setView('directory')}>
          <FolderTree size={13} aria-hidden /> Directory tree ({sizes.dirs.toLocaleString()} nodes)
        </button>
        <button type="button" className={`btn btn-small ${view === 'crawl' ? 'btn-primary' : ''}`} aria-pressed={view === 'crawl'}
          onClick={() => setView('crawl')}>
          <GitFork size={13} aria-hidden /> Crawl tree ({sizes.crawl.toLocaleString()} nodes)
        </button>
      </div>
      {view === 'directory' ? (
        <Card title="Directory tree" actions={refresh}>
          <p className="muted small">Pages by the folders of their addresses. Folders without a page of their own add up the issues below them and show the worst finding and any error status.{' '}
            {seoOnly}</p>
          <TreeView key="directory" root={data.dirs.root} label="Directory tree" />
        </Card>
      ) : (
        <Card title="Crawl tree" actions={refresh}>
          <p className="muted small">
            Pages by how internal links reach them from the start address, each under the first page found linking to it
            (at its smallest click depth). Pages no link reaches are not in this tree. At most {CRAWL_TREE_CAP.toLocaleString()} nodes.{' '}
            {seoOnly}
          </p>
          {data.crawl.truncated && (
            <p className="tree-truncated" role="status">
              Truncated: the walk stopped at {CRAWL_TREE_CAP.toLocaleString()} nodes, so deeper pages are not shown.
            </p>
          )}
          <TreeView key="crawl" root={data.crawl.root} label="Crawl tree" />
        </Card>
      )}
    </div>
  );
}
