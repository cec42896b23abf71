// The site graph: every crawled page as a node coloured by its worst finding
// and sized by the links pointing at it, every internal link as an edge. The
// layout starts radial (click depth from the home page), or where the pages
// were when the property was last drawn, and is refined off the main thread
// until it stops moving, so the page stays responsive on large sites.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import Graph from 'graphology';
import Sigma from 'sigma';
import { pathLine } from 'sigma/rendering';
import { Link } from 'react-router-dom';
import { Loader2, Maximize2, Network, Search, X, ZoomIn, ZoomOut } from 'lucide-react';
import { callRaw } from '../../bridge';
import { GetPagesLinkingToURL, GetSiteLinkGraph } from '../../bridge/linking';
import { Badge, statusTone } from '../../components/Badge';
import { EmptyState } from '../../components/EmptyState';
import { OpenInBrowser } from '../../components/OpenInBrowser';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { help } from '../../components/help';
import { errorMessage } from '../../components/errors';
import { useReport } from '../../components/useReport';
import { useProperty } from '../../layout/propertyContext';
import {
  buildDrawnGraphInSlices, drawnFromParts, linksToShown, nodeColor, nodeSize, rootIndex, searchNodes, severityColors, shownSubgraph, type DrawnGraph, type DrawnParts, type ShownGraph,
} from './graphData';
import { ForceLayout, PositionMemory, Settler, radialPositions, seededPositions } from './layout';
import './graph.css';

const fmt = (n: number) => Math.round(n).toLocaleString();

// A layout worker is started as the page opens, so that its script has
// loaded by the time the graph arrives.
let spareLayoutWorker: Worker | null = null;
function newLayoutWorker(): Worker {
  return new Worker(new URL('./layout.worker.ts', import.meta.url), { type: 'module' });
}

// Refines positions in a worker; where workers cannot start, in short slices
// between frames on the main thread.
// Positions are by place in the shown list (local), edges given in local
// indices too.
function startLayout(count: number, edges: Int32Array, start: Float32Array, warm: boolean, apply: (p: Float32Array, done: boolean) => void): () => void {
  const input = { count, edges, positions: start, warm };
  try {
    const worker = spareLayoutWorker ?? newLayoutWorker();
    spareLayoutWorker = null;
    worker.onmessage = (ev: MessageEvent<{ positions: Float32Array; done: boolean }>) => apply(ev.data.positions, ev.data.done);
    worker.onerror = () => apply(start, true);
    worker.postMessage(input);
    return () => worker.terminate();
  } catch {
    const settler = new Settler(new ForceLayout(input), warm);
    let timer = 0;
    const slice = () => {
      const done = settler.run(12);
      apply(settler.layout.positions(), done);
      if (!done) timer = window.setTimeout(slice, 16);
    };
    timer = window.setTimeout(slice, 16);
    return () => window.clearTimeout(timer);
  }
}

// The property's graph, parsed and matched to its pages in a worker where
// the transport hands over the answer unparsed; else (or when the worker
// cannot start) on the main thread, in slices.
async function loadDrawnGraph(propertyID: number): Promise<DrawnGraph> {
  let worker: Worker | null = null;
  try {
    worker = typeof Worker === 'undefined' ? null : new Worker(new URL('./graphData.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    worker = null;
  }
  const raw = worker ? callRaw('GetSiteLinkGraph', propertyID) : null;
  if (worker && raw) {
    const w = worker;
    const reply = await raw.catch((e: unknown) => {
      w.terminate();
      throw e;
    });
    const parts = await new Promise<DrawnParts | null>((resolve, reject) => {
      w.onmessage = (ev: MessageEvent<DrawnParts & { error?: string }>) => {
        w.terminate();
        if (ev.data.error !== undefined) reject(new Error(ev.data.error));
        else resolve(ev.data);
      };
      w.onerror = () => {
        w.terminate();
        resolve(null);
      };
      w.postMessage(reply, reply instanceof ArrayBuffer ? [reply] : []);
    });
    if (parts) return drawnFromParts(parts);
  } else worker?.terminate();
  return buildDrawnGraphInSlices(await GetSiteLinkGraph(propertyID));
}

// Where each property's pages settled, for as long as the window is open.
const settledPlaces = new PositionMemory();

const edgeColor = '#cbd5e1';

// Has the GPU process run the drawing issued so far, without waiting for
// it: a flush alone may be held back while the frame's drawing is open, and
// then that work runs only once the page's frame reads the canvas. A fence
// closes it.
function sendToGPU(gl: WebGL2RenderingContext) {
  const fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
  gl.flush();
  if (fence) gl.deleteSync(fence);
}

// The canvas and its WebGL programs, made as the page opens rather than once
// the graph has arrived: in software WebGL compiling the programs costs a
// few tenths of a second of the main thread, and their first draw as much
// again of the GPU process, work that can run while the back end answers.
// The canvas lives in a stage of its own, placed in the page once there is a
// graph to show; until then it draws two pages and a link nobody sees, so
// that every program the graph needs has been used once.
function makeRenderer(
  stage: HTMLElement,
  selectedRef: { current: number | null },
  neighboursRef: { current: Set<string> },
  graphRef: { current: Graph | null },
  onSelect: (i: number | null) => void,
): Sigma {
  const first = new Graph({ type: 'directed', allowSelfLoops: false });
  first.addNode('a', { x: 0, y: 0, size: 12, color: severityColors.none, label: 'a' });
  first.addNode('b', { x: 1, y: 1, size: 6, color: severityColors.error, label: 'b' });
  first.addEdge('a', 'b', { color: edgeColor, size: 0.5 });
  const s = new Sigma(first, stage, {
    // Links are straight lines, and no page links to itself here: the
    // renderer's default kinds include a curved loop for such links, and
    // every link is then drawn with as many corners as a loop needs (some
    // sixty in place of four), which in software WebGL made up most of a
    // frame.
    primitives: { edges: { paths: [pathLine()] } },
    settings: { labelRenderedSizeThreshold: 8, itemSizesReference: 'screen', autoRescale: true, allowInvalidContainer: true },
    nodeReducer: (key, _data, attrs, state) => {
      const sel = selectedRef.current;
      const full = { label: attrs.fullLabel as string };
      if (sel === null) return state.isHovered ? full : {};
      if (key === String(sel)) return { ...full, zIndex: 2, labelVisibility: 'visible' } as never;
      return neighboursRef.current.has(key) ? { zIndex: 1 } : ({ color: '#e2e8f0', label: null } as never);
    },
    edgeReducer: (key) => {
      const sel = selectedRef.current;
      const g = graphRef.current;
      if (sel === null || !g || !g.hasEdge(key)) return {};
      const [a, b] = g.extremities(key);
      return a === String(sel) || b === String(sel) ? { color: '#6366f1', size: 1.2 } : { visibility: 'hidden' };
    },
  });
  // Sent to the GPU process now, not with the first frame the page shows.
  sendToGPU(s.getWebGLContext());
  s.on('clickNode', ({ node }) => onSelect(Number(node)));
  s.on('clickStage', () => onSelect(null));
  return s;
}

// Copies the pages and links of `from` into the renderer's graph without the
// renderer hearing of each one: it re-reads every link as it is added (and
// asks for a frame), the same work again as the full refresh that follows
// the copy, which reads the whole graph once.
function importUnheard(to: Graph, from: Graph) {
  const events = ['nodeAdded', 'edgeAdded'] as const;
  const heard = events.map((e) => to.listeners(e));
  for (const e of events) to.removeAllListeners(e);
  try {
    to.import(from);
  } finally {
    events.forEach((e, k) => {
      for (const l of heard[k]) to.on(e, l as (...args: unknown[]) => void);
    });
  }
}

function NodePanel({ d, index, propertyID, onPick, onClose }: {
  d: DrawnGraph;
  index: number;
  propertyID: number;
  onPick: (i: number) => void;
  onClose: () => void;
}) {
  const n = d.nodes[index];
  const [linking, setLinking] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setLinking(null);
    setError(null);
    GetPagesLinkingToURL(propertyID, n.url)
      .then((l) => live && setLinking(l))
      .catch((e) => live && setError(errorMessage(e, 'Could not load the pages linking here')));
    return () => {
      live = false;
    };
  }, [propertyID, n.url]);
  const unique = linking ? [...new Set(linking)] : [];
  return (
    <aside className="graph-panel" aria-label="Page details">
      <div className="graph-panel-head">
        <div className="graph-panel-title">{n.title || n.url}</div>
        <button type="button" className="icon-button" aria-label="Close details" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <div className="graph-panel-url">
        <span>{n.url}</span>
        <OpenInBrowser url={n.url} />
      </div>
      <Link className="btn btn-small" to={`../page/${encodeURIComponent(n.id)}`} relative="path">Open in page viewer</Link>
      <dl className="graph-facts">
        <dt>Status</dt>
        <dd>{n.status_code ? <Badge tone={statusTone(n.status_code)}>{n.status_code}</Badge> : <span className="dim">—</span>}</dd>
        <dt>Issues</dt>
        <dd>
          {n.issue_count}
          {n.worst_issue_severity && <> <Badge tone={n.worst_issue_severity === 'error' ? 'bad' : n.worst_issue_severity === 'warning' ? 'warn' : 'info'}>{n.worst_issue_severity}</Badge></>}
        </dd>
        <dt>Inlinks</dt>
        <dd>{fmt(d.inlinks[index])}</dd>
        <dt>Outlinks</dt>
        <dd>{fmt(d.outlinks[index])}</dd>
        <dt>Words</dt>
        <dd>{fmt(n.word_count)}</dd>
        <dt>Internal links</dt>
        <dd>{fmt(n.internal_links_count)}</dd>
        <dt>External links</dt>
        <dd>{fmt(n.external_links_count)}</dd>
        <dt>GSC Clicks</dt>
        <dd>{fmt(n.gsc_clicks)}</dd>
        <dt>GA Sessions</dt>
        <dd>{fmt(n.ga_sessions)}</dd>
      </dl>
      <div className="graph-panel-section">
        Linked from {linking ? `(${unique.length})` : ''}
      </div>
      {error && <ErrorText>{error}</ErrorText>}
      {!linking && !error && <p className="muted small">Loading…</p>}
      {linking && unique.length === 0 && <p className="muted small">No crawled page links here.</p>}
      {linking && unique.length > 0 && (
        <ul className="graph-inlinks">
          {unique.map((u) => {
            const i = d.index.get(u);
            return (
              <li key={u}>
                {i !== undefined ? (
                  <button type="button" className="link-button" onClick={() => onPick(i)} title={u}>
                    {d.nodes[i].title || u}
                  </button>
                ) : (
                  <span title="Not a crawled page">{u}</span>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </aside>
  );
}

export default function SiteGraph() {
  const property = useProperty();
  const id = property?.id ?? 0;
  const fetch = useCallback(() => loadDrawnGraph(id), [id]);
  const { data: drawn, error, refresh, placeholder } = useReport(fetch, 'site graph', 'Could not load the site graph');
  const container = useRef<HTMLDivElement>(null);
  const sigmaRef = useRef<Sigma | null>(null);
  const [selected, setSelected] = useState<number | null>(null);
  const selectedRef = useRef<number | null>(null);
  const neighboursRef = useRef<Set<string>>(new Set());
  const graphRef = useRef<Graph | null>(null);

  // The renderer is made in a task of its own once the page is out and its
  // request for the graph has gone, and kept for as long as the page is open.
  const stageRef = useRef<HTMLDivElement | null>(null);
  // Called once the renderer is made, by the graph waiting for it.
  const rendererReady = useRef<(() => void) | null>(null);
  const hasProperty = property !== null && property !== undefined;
  useEffect(() => {
    if (!hasProperty) return;
    const stage = document.createElement('div');
    stage.className = 'graph-stage';
    let s: Sigma | null = null;
    try {
      spareLayoutWorker ??= newLayoutWorker();
    } catch {
      // no workers here: the layout runs in slices on the main thread
    }
    const timer = window.setTimeout(() => {
      s = makeRenderer(stage, selectedRef, neighboursRef, graphRef, setSelected);
      stageRef.current = stage;
      sigmaRef.current = s;
      rendererReady.current?.();
    }, 0);
    return () => {
      window.clearTimeout(timer);
      s?.kill();
      stage.remove();
      stageRef.current = null;
      sigmaRef.current = null;
    };
  }, [hasProperty]);
  const propertyURL = property?.url ?? '';
  const root = useMemo(() => (drawn ? rootIndex(drawn, propertyURL) : 0), [drawn, propertyURL]);
  const shown = useMemo<ShownGraph | null>(() => (drawn ? shownSubgraph(drawn, root) : null), [drawn, root]);
  const maxInRef = useRef(0);
  const [added, setAdded] = useState(0); // pages drawn after they were found
  const [laidOut, setLaidOut] = useState(false);
  const [query, setQuery] = useState('');
  const matches = useMemo(() => (drawn ? searchNodes(drawn.nodes, query) : []), [drawn, query]);

  // The canvas needs a size before it can draw: the page may be rendered
  // while it is still hidden (behind the start-up splash, for one).
  const [sized, setSized] = useState(false);
  const hasPages = (drawn?.nodes.length ?? 0) > 0;
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const check = () => setSized(el.clientWidth > 0 && el.clientHeight > 0);
    check();
    const watch = new ResizeObserver(check);
    watch.observe(el);
    return () => watch.disconnect();
  }, [hasPages]);

  // A page that is not drawn (a large site shows its most linked pages) is
  // added beside the drawn pages it links with, then centred.
  const focus = useCallback((i: number) => {
    const g = graphRef.current;
    if (g && drawn && !g.hasNode(String(i))) {
      const links = linksToShown(drawn, i, (j) => g.hasNode(String(j)));
      let x = 0;
      let y = 0;
      for (const [a, b] of links) {
        const other = g.getNodeAttributes(String(a === i ? b : a));
        x += other.x as number;
        y += other.y as number;
      }
      const n = drawn.nodes[i];
      // Beside its neighbours' middle, a twentieth of the drawing away, so
      // that it does not hide the page it links with.
      let extent = 1;
      g.forEachNode((_k, a) => {
        extent = Math.max(extent, Math.abs(a.x as number), Math.abs(a.y as number));
      });
      const angle = 2 * Math.PI * Math.random();
      g.addNode(String(i), {
        x: (links.length ? x / links.length : 0) + (extent / 20) * Math.cos(angle),
        y: (links.length ? y / links.length : 0) + (extent / 20) * Math.sin(angle),
        size: nodeSize(drawn.inlinks[i], maxInRef.current),
        color: nodeColor(n),
        label: n.title || n.url,
        fullLabel: n.title || n.url,
      });
      for (const [a, b] of links) g.mergeEdge(String(a), String(b), { color: '#cbd5e1', size: 0.5 });
      setAdded((c) => c + 1);
    }
    setSelected(i);
    const s = sigmaRef.current;
    // The new node's place on screen is known after the next render.
    requestAnimationFrame(() => {
      const pos = s?.getNodeDisplayData(String(i));
      if (s && pos) void s.getCamera().animate({ x: pos.x, y: pos.y, ratio: Math.min(s.getCamera().ratio, 0.6) }, { duration: 400 });
    });
  }, [drawn]);

  useEffect(() => {
    selectedRef.current = selected;
    const g = graphRef.current;
    neighboursRef.current = selected === null || !g ? new Set() : new Set(g.neighbors(String(selected)));
    sigmaRef.current?.refresh();
  }, [selected]);

  useEffect(() => {
    const el = container.current;
    if (!drawn || !shown || !el || !sized || drawn.nodes.length === 0) return;
    // The data has arrived: the benchmarks time the first frame from here.
    performance.mark('site-graph-data');
    const count = shown.nodes.length;
    // Local place of each shown node, for the layout's arrays.
    const local = new Map<number, number>();
    shown.nodes.forEach((i, k) => local.set(i, k));
    const localEdges = new Int32Array(shown.edges.length);
    for (let k = 0; k < shown.edges.length; k++) localEdges[k] = local.get(shown.edges[k])!;
    const urls = Array.from(shown.nodes, (i) => drawn.nodes[i].url);
    const radial = radialPositions(count, localEdges, local.get(root) ?? 0);
    const known = settledPlaces.recall(id, urls);
    const start = known ? seededPositions(count, localEdges, known, radial) : radial;
    // Mostly the same pages as last time: the layout only has to settle
    // the few new ones. After a crawl that changed many, it runs in full.
    const warm = known !== null && known.filter(Boolean).length >= 0.9 * count;
    // The layout starts first, its worker busy while the main thread builds
    // the graph to draw. Positions arrive faster than frames are drawn on
    // large graphs: only the latest is applied, once per frame, and none
    // before the renderer is made.
    let latest: Float32Array | null = null;
    let finished = false;
    let settled = false;
    let frame = 0;
    const apply = () => {
      frame = 0;
      const s = sigmaRef.current;
      const stage = stageRef.current;
      if (!s || !stage) {
        rendererReady.current = whenRenderer;
        return;
      }
      if (!staged) stageGraph(s);
      const p = latest!;
      // Pages added after they were found keep the place they got.
      drawnGraph.updateEachNodeAttributes((key, attrs) => {
        const k = local.get(Number(key));
        return k === undefined ? attrs : { ...attrs, x: p[k * 2], y: p[k * 2 + 1] };
      });
      if (!shownYet) show(s, stage);
      if (finished && !settled) {
        settled = true;
        settledPlaces.remember(id, urls, p);
        // The benchmarks time the layout to here.
        performance.mark('site-graph-settled');
        setLaidOut(true);
      }
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(apply);
    };
    const stop = startLayout(count, localEdges, start, warm, (positions, done) => {
      latest = positions;
      finished = done;
      schedule();
    });
    setAdded(0);
    const g = new Graph({ type: 'directed', allowSelfLoops: false });
    let maxIn = 0;
    for (const i of shown.nodes) maxIn = Math.max(maxIn, drawn.inlinks[i]);
    maxInRef.current = maxIn;
    // Only the most linked pages carry a label of their own (drawing
    // thousands of labels costs more than it tells); the others show theirs
    // when hovered or selected. The shown list is most linked first, after
    // the home page.
    const labelled = new Set(
      Array.from(shown.nodes).sort((a, b) => drawn.inlinks[b] - drawn.inlinks[a]).slice(0, 150),
    );
    shown.nodes.forEach((i, k) => {
      const n = drawn.nodes[i];
      g.addNode(String(i), {
        x: start[k * 2],
        y: start[k * 2 + 1],
        size: nodeSize(drawn.inlinks[i], maxIn),
        color: nodeColor(n),
        label: labelled.has(i) ? n.title || n.url : null,
        fullLabel: n.title || n.url,
      });
    });
    for (let k = 0; k < shown.edges.length; k += 2) g.addEdge(String(shown.edges[k]), String(shown.edges[k + 1]), { color: edgeColor, size: 0.5 });
    // The graph whose places are updated: this one until the renderer has
    // it, then the renderer's own.
    let drawnGraph = g;

    setLaidOut(false);

    // The graph is drawn once the first positions arrive: in software
    // WebGL every frame costs a second or more on a busy machine, so a small
    // site, whose layout settles in a fraction of that, is drawn once, where
    // its pages have settled, and a large one as its layout reports. Until
    // then the renderer has the graph where its layout starts, read and
    // drawn off the page while the layout runs in its worker, so that the
    // frame shown once it has settled only has to move the pages.
    let staged = false;
    let shownYet = false;
    const stageGraph = (s: Sigma) => {
      staged = true;
      // The renderer keeps the graph it was made with (it does not follow a
      // graph set later in every part): the pages are copied into that one.
      const shownGraph = s.getGraph();
      shownGraph.clear();
      // Set while the graph is empty: a changed setting re-reads every page.
      s.setSetting('hideEdgesOnMove', count > 2000);
      importUnheard(shownGraph, g);
      drawnGraph = shownGraph;
      // Read now and drawn in the next frame, whose work is sent to the GPU
      // process at once rather than with the frame the page shows.
      s.once('afterRender', () => sendToGPU(s.getWebGLContext()));
      s.refresh({ schedule: true });
    };
    const whenRenderer = () => {
      rendererReady.current = null;
      const s = sigmaRef.current;
      if (s && !staged) stageGraph(s);
      if (latest) schedule();
    };
    if (sigmaRef.current) stageGraph(sigmaRef.current);
    else rendererReady.current = whenRenderer;
    const show = (s: Sigma, stage: HTMLElement) => {
      shownYet = true;
      graphRef.current = drawnGraph;
      s.getCamera().setState({ x: 0.5, y: 0.5, ratio: 1, angle: 0 });
      if (stage.parentElement !== el) el.appendChild(stage);
      // Drawn now, with what the renderer has left to read (the pages'
      // places, or all of it when it had the graph only now).
      s.refresh({ partialGraph: {} });
      // The first frame, for the benchmarks of the page: drawn as it is set.
      performance.mark('site-graph-first-draw');
    };

    return () => {
      stop();
      cancelAnimationFrame(frame);
      rendererReady.current = null;
      graphRef.current = null;
      // Out of the page until the next graph is shown: its pages are no
      // longer the ones the page lists.
      if (shownYet) stageRef.current?.remove();
    };
  }, [drawn, shown, root, sized, id]);

  const header = (
    <PageHeader icon={Network} title="Site Graph" help={help.graph} actions={drawn ? refresh : undefined}
      description="The internal links between the crawled pages. Click a page to see its figures and the pages linking to it." />
  );
  if (!property) return <div className="page">{header}</div>;
  if (placeholder) return <div className="page">{header}{placeholder}</div>;
  if (!drawn) return null;
  if (drawn.nodes.length === 0)
    return (
      <div className="page">
        {header}
        <EmptyState icon={Network} title="No pages crawled yet" action={refresh} dashed>
          Crawl the site to draw its pages and the internal links between them.
        </EmptyState>
      </div>
    );

  const camera = () => sigmaRef.current?.getCamera();
  const drawnEdges = drawn.edges.length / 2;
  return (
    <div className="page graph-page">
      {header}
      {error && <ErrorText>{error}</ErrorText>}
      <div className="graph-toolbar">
        <div className="graph-search">
          <label className="filter-box">
            <Search size={14} aria-hidden />
            <input value={query} onChange={(e) => setQuery(e.target.value)} placeholder="Find a page…" aria-label="Find a page"
              onKeyDown={(e) => {
                if (e.key === 'Enter' && matches.length > 0) {
                  focus(matches[0]);
                  setQuery('');
                }
              }} />
          </label>
          {query.trim() && (
            <ul className="graph-matches" role="listbox" aria-label="Matching pages">
              {matches.length === 0 && <li className="muted small">No page matches.</li>}
              {matches.map((i) => (
                <li key={i}>
                  <button type="button" role="option" aria-selected={false} onClick={() => { focus(i); setQuery(''); }}>
                    <span className="graph-match-title">{drawn.nodes[i].title || drawn.nodes[i].url}</span>
                    <span className="graph-match-url">{drawn.nodes[i].url}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <span className="table-count">
          {shown && shown.capped
            ? `${(shown.nodes.length + added).toLocaleString()} of ${drawn.nodes.length.toLocaleString()} pages · ${(shown.edges.length / 2).toLocaleString()} of ${drawnEdges.toLocaleString()} links`
            : `${drawn.nodes.length.toLocaleString()} ${drawn.nodes.length === 1 ? 'page' : 'pages'} · ${drawnEdges.toLocaleString()} links between pages (links to the page itself left out)`}
        </span>
        {!laidOut && (
          <span className="graph-busy"><Loader2 size={13} className="spin" aria-hidden /> Arranging…</span>
        )}
        <div className="graph-legend" aria-label="Colour legend">
          {(['error', 'warning', 'info', 'none'] as const).map((s) => (
            <span key={s}><i style={{ background: severityColors[s] }} />{s === 'none' ? 'No issues' : s[0].toUpperCase() + s.slice(1)}</span>
          ))}
          <span className="muted small">Size: inlinks</span>
        </div>
        <div className="graph-zoom">
          <button type="button" className="icon-button" aria-label="Zoom in" onClick={() => void camera()?.zoomIn({ duration: 200 })}><ZoomIn size={15} /></button>
          <button type="button" className="icon-button" aria-label="Zoom out" onClick={() => void camera()?.zoomOut({ duration: 200 })}><ZoomOut size={15} /></button>
          <button type="button" className="icon-button" aria-label="Fit the whole graph" onClick={() => void camera()?.reset({ duration: 300 })}><Maximize2 size={15} /></button>
        </div>
      </div>
      {shown?.capped && (
        <p className="muted small graph-capped">
          A site this large is drawn by its home page and its {shown.nodes.length.toLocaleString()} most linked pages, with
          an even share of the links between them. Find any page above to add it to the graph.
        </p>
      )}
      <div className="graph-area">
        <div ref={container} className="graph-canvas" data-testid="graph-canvas" data-laid-out={laidOut ? 'yes' : 'no'} />
        {selected !== null && selected < drawn.nodes.length && (
          <NodePanel d={drawn} index={selected} propertyID={property.id} onPick={focus} onClose={() => setSelected(null)} />
        )}
      </div>
    </div>
  );
}
