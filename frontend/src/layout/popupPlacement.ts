// Radix pop-up layers sometimes come up at the corner of the window (left 0,
// top 0) when their anchor cannot be measured in the web view. This watcher
// puts such a layer under the open trigger instead.

const layerSelector = '[data-radix-popper-content-wrapper]';

function openTrigger(doc: Document): HTMLElement | null {
  return (
    doc.querySelector<HTMLElement>('[aria-expanded="true"][aria-haspopup="menu"]') ??
    doc.querySelector<HTMLElement>('[aria-expanded="true"][aria-haspopup="listbox"], [aria-expanded="true"][role="combobox"]') ??
    doc.querySelector<HTMLElement>('[aria-expanded="true"]')
  );
}

// Moves a layer that sits at (0, 0) under the expanded trigger; returns
// whether it moved it.
export function placePopup(layer: HTMLElement, doc: Document = document, viewportWidth = window.innerWidth): boolean {
  const box = layer.getBoundingClientRect();
  if (box.left !== 0 || box.top !== 0) return false;
  const trigger = openTrigger(doc);
  if (!trigger) return false;
  const t = trigger.getBoundingClientRect();
  if (t.width === 0 && t.height === 0) return false;
  let left = t.left;
  if (left + box.width > viewportWidth) left = viewportWidth - box.width - 8;
  left = Math.max(8, left);
  layer.style.transform = 'none';
  layer.style.top = `${t.bottom + 4}px`;
  layer.style.left = `${left}px`;
  return true;
}

// Starts watching the document; returns the function that stops it.
export function watchPopups(doc: Document = document): () => void {
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      for (const node of r.addedNodes) {
        if (!(node instanceof HTMLElement)) continue;
        const layers = node.matches(layerSelector) ? [node] : [...node.querySelectorAll<HTMLElement>(layerSelector)];
        for (const layer of layers) {
          requestAnimationFrame(() => requestAnimationFrame(() => placePopup(layer, doc)));
        }
      }
    }
  });
  observer.observe(doc.body, { childList: true, subtree: true });
  return () => observer.disconnect();
}
