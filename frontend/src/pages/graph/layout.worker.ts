// Refines the site graph's layout off the main thread and posts the
// positions after every few iterations.
import { chunkIterations, fa2Settings, layoutGraph, step, totalIterations, type LayoutInput } from './layout';

self.onmessage = (ev: MessageEvent<LayoutInput>) => {
  const input = ev.data;
  const g = layoutGraph(input);
  const settings = fa2Settings(input.count);
  const total = totalIterations(input.count);
  const chunk = chunkIterations(input.count);
  for (let done = 0; done < total; done += chunk) {
    const out = new Float32Array(input.count * 2);
    step(g, chunk, settings, out);
    (self as unknown as Worker).postMessage({ positions: out, done: done + chunk >= total }, [out.buffer]);
  }
};
