// Refines the site graph's layout off the main thread: posts the positions
// once it has settled, and every second before that while it moves (each
// post is a frame drawn, and a frame in software WebGL costs about as much).
import { ForceLayout, Settler, type LayoutInput } from './layout';

const progressEveryMs = 1000;

self.onmessage = (ev: MessageEvent<LayoutInput>) => {
  const settler = new Settler(new ForceLayout(ev.data), ev.data.warm);
  const post = (done: boolean) => {
    const out = settler.layout.positions();
    (self as unknown as Worker).postMessage({ positions: out, done }, [out.buffer]);
  };
  while (!settler.run(progressEveryMs)) post(false);
  post(true);
};
