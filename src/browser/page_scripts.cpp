/*
 * Supplies the JavaScript texts evaluated inside a page, plus a view of the axe script linked into
 * the executable. The scripts depend on order: the hook fills a window array that the tools script
 * later reads, and the axe run needs the bundle evaluated in the page first. Apart from the loaded
 * check, which yields a boolean, results come back as JSON text, and the two promise scripts turn
 * caught errors into a resolved value rather than a rejection.
 */
#include "browser/page_scripts.h"

#include <cstdint>

extern "C" {
// Declared as arrays, not pointers, so that the name itself is the address of the data; C linkage
// keeps the symbol names unmangled for the linker.
extern const char qv_axe_bundle_start[];
extern const char qv_axe_bundle_end[];
}

namespace browser {

std::string_view axeBundle() {
  // The length comes from the two addresses, so no terminating zero is needed, and the view copies
  // nothing.
  return std::string_view(qv_axe_bundle_start, static_cast<size_t>(qv_axe_bundle_end - qv_axe_bundle_start));
}

// Recording has its own try block, so a schema that JSON.stringify rejects, such as a circular
// one, still reaches the page's original registerTool with its arguments and return value intact.
// A tool {name: 'a'} is stored with an empty description and the schema 'imperative'. Running this
// twice in one page would empty the list and wrap the wrapper, recording later tools twice.
const std::string_view webmcpHookScript = R"JS((function () {
  try {
    window.__quorvatel_webmcp_tools = [];
    if (!document.modelContext) { document.modelContext = {}; }
    var mc = document.modelContext;
    var original = mc.registerTool;
    mc.registerTool = function (tool) {
      try {
        var schema = 'imperative';
        if (tool && tool.inputSchema !== undefined && tool.inputSchema !== null) {
          schema = JSON.stringify(tool.inputSchema);
        }
        window.__quorvatel_webmcp_tools.push({
          name: (tool && tool.name) || '',
          description: (tool && tool.description) || '',
          input_schema: schema
        });
      } catch (e) {}
      if (typeof original === 'function') { return original.apply(this, arguments); }
    };
  } catch (e) {}
})();)JS";

// An empty list from getTools is final; the recorded list is used only when getTools is absent or
// something throws.
const std::string_view webmcpToolsScript = R"JS(new Promise(function (resolve) {
  setTimeout(async function () {
    var recorded = function () {
      try { return JSON.stringify(window.__quorvatel_webmcp_tools || []); } catch (e) { return '[]'; }
    };
    try {
      if (navigator.modelContext && typeof navigator.modelContext.getTools === 'function') {
        var tools = await navigator.modelContext.getTools();
        var out = [];
        (tools || []).forEach(function (t) {
          var schema = 'imperative';
          if (t && t.inputSchema !== undefined && t.inputSchema !== null) { schema = JSON.stringify(t.inputSchema); }
          out.push({ name: (t && t.name) || '', description: (t && t.description) || '', input_schema: schema });
        });
        resolve(JSON.stringify(out));
        return;
      }
      resolve(recorded());
    } catch (e) {
      resolve(recorded());
    }
  }, 1500);
}))JS";

// typeof null is also 'object', hence the separate null test before run is read.
const std::string_view axeLoadedScript = R"JS((typeof window.axe === 'object' && window.axe !== null && typeof window.axe.run === 'function'))JS";

// The inner catch handles a rejected run or a report that cannot be serialised, the outer one a
// run that throws at once.
const std::string_view axeRunScript = R"JS(new Promise(function (resolve) {
  if (typeof window.axe !== 'object' || window.axe === null || typeof window.axe.run !== 'function') {
    resolve(JSON.stringify({ error: 'axe not loaded' }));
    return;
  }
  try {
    window.axe.run(document).then(function (report) {
      resolve(JSON.stringify(report));
    }).catch(function (err) {
      resolve(JSON.stringify({ error: (err && err.message) || String(err) }));
    });
  } catch (err) {
    resolve(JSON.stringify({ error: (err && err.message) || String(err) }));
  }
}))JS";

// Boxes are relative to the current viewport, so only targets on screen at that moment count. With
// a layout width of 390, a document of 398 passes and 399 is reported. The gap is the straight
// distance between box edges: 3 across and 4 down gives 5, a close pair. Touching or overlapping
// boxes give 0 and are left out, as with nested targets. Pairs are counted, not elements, and the
// search stops at 20 since 3 already decide the finding.
const std::string_view mobileUsabilityScript = R"JS((function () {
  var issues = [];
  var meta = document.querySelector('meta[name="viewport"]');
  var content = meta ? meta.getAttribute('content') : null;
  if (!meta || content === null || content.trim() === '') {
    issues.push({ field: 'viewport', message: 'Missing viewport meta tag', severity: 'error' });
  } else if (content.toLowerCase().indexOf('width=') === -1) {
    issues.push({ field: 'viewport', message: 'Viewport meta tag is missing a width directive', severity: 'warning' });
  }
  var root = document.documentElement;
  var body = document.body;
  var docWidth = Math.max(root ? root.scrollWidth : 0, body ? body.scrollWidth : 0);
  // The layout viewport: a phone widens the visual viewport (innerWidth) to
  // fit content that overflows, so only the layout width shows the overflow.
  var winWidth = root ? root.clientWidth : 0;
  if (winWidth > 0 && docWidth > winWidth + 8) {
    issues.push({ field: 'content_width', message: 'Content is wider than the viewport (' + docWidth + 'px vs ' + winWidth + 'px)', severity: 'warning' });
  }
  var els = document.querySelectorAll('a, button, input, select, textarea, [role="button"], [onclick]');
  var boxes = [];
  var small = 0;
  for (var i = 0; i < els.length; i++) {
    var r = els[i].getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    if (r.bottom < 0 || r.right < 0 || r.top > window.innerHeight || r.left > window.innerWidth) continue;
    boxes.push(r);
    if (r.width < 48 || r.height < 48) small++;
  }
  if (small >= 3) {
    issues.push({ field: 'tap_targets', message: small + ' interactive elements are smaller than 48\u00d748px on mobile', severity: 'warning' });
  }
  var close = 0;
  outer:
  for (var a = 0; a < boxes.length; a++) {
    for (var b = a + 1; b < boxes.length; b++) {
      var p = boxes[a], q = boxes[b];
      var dx = Math.max(0, Math.max(p.left, q.left) - Math.min(p.right, q.right));
      var dy = Math.max(0, Math.max(p.top, q.top) - Math.min(p.bottom, q.bottom));
      var gap = Math.sqrt(dx * dx + dy * dy);
      if (gap > 0 && gap < 8) {
        close++;
        if (close >= 20) break outer;
      }
    }
  }
  if (close >= 3) {
    issues.push({ field: 'tap_targets', message: 'Multiple tap targets are closer than 8px apart on mobile', severity: 'warning' });
  }
  return JSON.stringify(issues);
})())JS";

}  // namespace browser
