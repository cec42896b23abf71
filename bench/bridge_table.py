#!/usr/bin/env python3
"""The views through the dev bridge beside the same calls in-process: the
markdown tables of bench/README.md, one a site shape.

    bench_app --benchmark_filter=BM_View --benchmark_out=views.json ...
    bench_app --benchmark_filter=BM_Bridge --benchmark_out=bridge.json ...
    QV_BENCH_LOAD=8 bench_app --benchmark_filter='BM_Bridge.*/100000/' \\
        --benchmark_out=loaded.json ...
    QV_BENCH_LOAD=8 bench_app --benchmark_filter='BM_View.*/100000/' \\
        --benchmark_out=views-loaded.json ...
    python3 bench/bridge_table.py --inproc views.json --bridge bridge.json \\
        [--loaded loaded.json] [--inproc-loaded views-loaded.json] [--min-ms 20]

Columns: the in-process figure and the bridge's (request sent to the last
byte of the answer read) at each size, and at the larger size under the
background load of the loaded runs; what the bridge adds at the larger size
over the method's own time in the bridge (its Server-Timing "call": the
view and its answer's JSON), split into the envelope (Server-Timing
"envelope"), the request's reading and the hand-offs between the bridge's
threads (up to the answer's first byte), and the transfer and the read
(after it); the answer's size; the
growth of the bridge figure (the fastest runs). Goals at the larger size,
through the bridge: a paged list under 200 ms, any other view under 1 s (the
link graph under 2 s), an export within 3 s (the competitor report within
2 s), the cold dashboard visit within 3 s; growth at most ten-fold (marked
only where the larger figure is over 20 ms). With --min-ms, rows under that
in every column and unmarked are left out (and counted)."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import views_table  # noqa: E402

BOUNDS_MS = {"list": 200.0, "view": 1000.0, "export": 3000.0, "export-2s": 2000.0, "cold": 3000.0}
METHOD_BOUNDS_MS = {"GetSiteLinkGraph": 2000.0}
GROWTH_BOUND = 10.0
GROWTH_FLOOR_MS = 20.0
PREFIXES = ("BM_View_", "BM_Bridge_")


def load(paths):
    """{shape: {call: {size: row}}}, {shape: {call: {size: fastest ms}}}, call names without prefix."""
    views_table.FASTEST.clear()
    rows = views_table.read_rows(paths)
    fastest = {s: dict(v) for s, v in views_table.FASTEST.items()}
    strip = lambda n: next((n[len(p):] for p in PREFIXES if n.startswith(p)), n)
    rows = {s: {strip(n): v for n, v in by.items()} for s, by in rows.items()}
    fastest = {s: {strip(n): v for n, v in by.items()} for s, by in fastest.items()}
    return rows, fastest


def counter(row, key):
    return row[5].get(key) if row and not row[3] else None


def loads(rows):
    """The load averages and busy processes seen over a run."""
    seen = [r for by in rows.values() for by_size in by.values() for r in by_size.values() if not r[3]]
    avg = [r[5]["load1"] for r in seen if "load1" in r[5]]
    busy = {int(r[5].get("busy", 0)) for r in seen}
    if not avg:
        return ""
    return f"{', '.join(map(str, sorted(busy)))} busy processes added, load {min(avg):.0f} to {max(avg):.0f}"


def ms(row):
    return views_table.fmt_ms(row[0]) if row and not row[3] else ("failed" if row else "")


def signed_ms(v):
    """A difference of two runs: below zero where the bridge's run came out
    faster than the in-process one (the machine's noise)."""
    return ("-" if v < 0 else "") + views_table.fmt_ms(abs(v))


def pair(inproc, bridge):
    """"in-process, bridge" for a cell; either may be missing."""
    if not inproc and not bridge:
        return ""
    return f"{ms(inproc) or '-'}, {ms(bridge) or '-'}"


def table(shape, inproc, bridge, loaded, inproc_loaded, fastest, min_ms):
    out = ["| call | arguments | 10k: in-process, bridge | 100k: in-process, bridge | 100k loaded: in-process, bridge "
           "| the bridge adds at 100k (envelope; request and hand-offs; transfer and read) | answer at 100k | growth | |",
           "|---|---|---|---|---|---|---|---|---|"]
    left_out = 0
    over, growing, calls = [], [], 0
    for name, by_size in bridge.get(shape, {}).items():
        calls += 1
        sizes = sorted(by_size)
        small, large = by_size.get(10000), by_size.get(100000)
        label = next((r[2] for r in by_size.values() if r[2]), "")
        kind, method, args = (label.split("\t") + ["", "", ""])[:3] if label else ("view", name, "")
        mine = inproc.get(shape, {}).get(name, {})
        ip_small, ip_large = mine.get(10000), mine.get(100000)
        ld = loaded.get(shape, {}).get(name, {}).get(100000)
        ip_ld = inproc_loaded.get(shape, {}).get(name, {}).get(100000)
        errors = [r[3] for r in list(by_size.values()) + ([ld] if ld else []) if r[3]]
        if large is None and small is not None:
            pass  # a run at the smaller size alone: its columns only
        added = ""
        if large and not large[3]:
            first = counter(large, "first_byte_ms")
            called, envelope = counter(large, "call_ms"), counter(large, "envelope_ms")
            if first is not None and called is not None and envelope is not None:
                added = (f"{views_table.fmt_ms(max(0.0, large[0] - called))} "
                         f"({views_table.fmt_ms(envelope)}, {views_table.fmt_ms(max(0.0, first - called - envelope))}, "
                         f"{views_table.fmt_ms(max(0.0, large[0] - first))})")
            elif first is not None and ip_large and not ip_large[3]:
                added = f"{signed_ms(first - ip_large[0])}, {views_table.fmt_ms(max(0.0, large[0] - first))}"
            elif first is not None:
                added = f"first byte {views_table.fmt_ms(first)}, then {views_table.fmt_ms(max(0.0, large[0] - first))}"
        if kind == "cold" and large and not large[3]:
            added = (f"start {views_table.fmt_ms(counter(large, 'start_ms') or 0)}, "
                     f"{counter(large, 'read_MiB') or 0:.0f} MiB read")
        if kind.startswith("export") and large and not large[3] and counter(large, "anon_rise_MiB") is not None:
            rises = "/".join(f"{counter(by_size[s], 'anon_rise_MiB'):.0f}" for s in sizes
                             if counter(by_size[s], "anon_rise_MiB") is not None)
            args = f"memory rise {rises} MiB"
        bound = METHOD_BOUNDS_MS.get(method, BOUNDS_MS.get(kind))
        desc = method if kind.startswith("export") or not args else f"{method} {args}"
        marks = []
        if errors:
            marks.append(f"failed: {errors[0]}")
        best = fastest.get(shape, {}).get(name, {})
        growth = None
        if len(best) >= 2 and min(best.values()) > 0:
            growth = best[max(best)] / best[min(best)]
        elif small and large and not small[3] and not large[3] and small[0] > 0:
            growth = large[0] / small[0]
        if large and not large[3] and bound is not None and large[0] > bound:
            marks.append(f"**over {views_table.fmt_ms(bound)}**")
            over.append(desc)
        if ld and not ld[3] and bound is not None and ld[0] > bound:
            marks.append(f"**over {views_table.fmt_ms(bound)} loaded**")
        if growth is not None and growth > GROWTH_BOUND and large and not large[3] and large[0] > GROWTH_FLOOR_MS:
            marks.append("**grows more than ten-fold**")
            growing.append(f"{desc} ({growth:.1f}x)")
        figures = [r[0] for r in (small, large, ip_small, ip_large, ld, ip_ld) if r and not r[3]]
        if min_ms and not marks and figures and max(figures) < min_ms:
            left_out += 1
            continue
        answer = counter(large, "answer_MiB")
        out.append(f"| {method} | {'`' + args + '`' if args and not kind.startswith('export') else args} "
                   f"| {pair(ip_small, small)} | {pair(ip_large, large)} | {pair(ip_ld, ld)} | {added} "
                   f"| {views_table.fmt_mib(answer) if answer is not None else ''} "
                   f"| {f'{growth:.1f}x' if growth is not None else ''} | {', '.join(marks)} |")
    if left_out:
        out.append(f"\n{left_out} more calls under {min_ms:g} ms in every column are left out.")
    out.append(f"\n{calls} rows; over their goal at 100k through the bridge: {len(over)}"
               f"{' (' + '; '.join(over) + ')' if over else ''}; growing more than ten-fold: {len(growing)}"
               f"{' (' + '; '.join(growing) + ')' if growing else ''}.")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--inproc", nargs="*", default=[], help="the in-process views benchmark's JSON output")
    ap.add_argument("--bridge", nargs="+", required=True, help="the bridge benchmark's JSON output, no added load")
    ap.add_argument("--loaded", nargs="*", default=[], help="the bridge benchmark's JSON output under load")
    ap.add_argument("--inproc-loaded", nargs="*", default=[], help="the in-process benchmark's JSON output under load")
    ap.add_argument("--min-ms", type=float, default=0)
    a = ap.parse_args()
    inproc, _ = load(a.inproc) if a.inproc else ({}, {})
    bridge, fastest = load(a.bridge)
    loaded, _ = load(a.loaded) if a.loaded else ({}, {})
    inproc_loaded, _ = load(a.inproc_loaded) if a.inproc_loaded else ({}, {})
    print(f"Bridge runs: {loads(bridge)}." + (f" Loaded runs: {loads(loaded)}." if loaded else "") + "\n")
    for shape in sorted(bridge):
        print(f"Shape {shape} ({['docs', 'shop'][shape] if shape < 2 else shape})\n")
        print(table(shape, inproc, bridge, loaded, inproc_loaded, fastest, a.min_ms))
        print()


if __name__ == "__main__":
    main()
