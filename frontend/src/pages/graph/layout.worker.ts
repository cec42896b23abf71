// Refines the site graph's layout off the main thread: posts the positions
// once it has settled, and every three seconds before that while it moves.
// Each post is a frame drawn, and a frame in software WebGL on a busy machine
// costs a second or more of the page's time, taken from the layout too: a
// graph that settles within a few seconds is drawn once.
import { ForceLayout, Settler, type LayoutInput } from './layout';

const progressEveryMs = 3000;

self.onmessage = (ev: MessageEvent<LayoutInput>) => {
  const settler = new Settler(new ForceLayout(ev.data), ev.data.warm);
  const post = (done: boolean) => {
    const out = settler.layout.positions();
    (self as unknown as Worker).postMessage({ positions: out, done }, [out.buffer]);
  };
  while (!settler.run(progressEveryMs)) post(false);
  post(true);
};
