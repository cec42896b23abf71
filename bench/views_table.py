#!/usr/bin/env python3
"""Turns the views benchmark's JSON output into the markdown table of
bench/README.md: one row a call, the median of its runs at each size, the
answer's size at the larger one and the growth, with the rows outside the
bounds marked.

    bench_app --benchmark_filter=BM_View --benchmark_out=views.json \
        --benchmark_out_format=json
    python3 bench/views_table.py views.json [more.json ...]

One table a site shape (the benchmark's second argument). Bounds at the
larger size: a paged list under 200 ms, any other view under 1 s, an export
within 3 s (the competitor report within 2 s, kind "export-2s"); growth from the smaller size at most about ten-fold (marked above 12x,
and only where the larger figure is over 20 ms, below which the timer's
noise decides the ratio). The times are medians; the growth is that of the
fastest runs where the benchmark reports them (a "min" statistic), the
figure least moved by a shared machine's other work."""

import json
import sys

BOUNDS_MS = {"list": 200.0, "view": 1000.0, "export": 3000.0, "export-2s": 2000.0}
GROWTH_BOUND = 12.0
GROWTH_FLOOR_MS = 20.0

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def read_rows(paths):
    """{shape: {benchmark name: {size: (median ms, MiB, label, error, anon MiB)}}} in first-seen order."""
    shapes = {}
    for path in paths:
        with open(path) as f:
            doc = json.load(f)
        for b in doc.get("benchmarks", []):
            run = b.get("run_name", b["name"])
            parts = run.split("/")
            name, size = parts[0], int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
            shape = int(parts[2]) if len(parts) > 2 and parts[2].isdigit() else 0
            err = b.get("error_message") if b.get("error_occurred") else None
            ms = b.get("real_time", 0.0) * TO_MS[b.get("time_unit", "ns")]
            if not err and b.get("aggregate_name") == "min":
                FASTEST.setdefault(shape, {}).setdefault(name, {})[size] = ms
                continue
            if not err and b.get("aggregate_name") not in (None, "median"):
                continue
            shapes.setdefault(shape, {}).setdefault(name, {})[size] = (
                ms, b.get("json_MiB"), b.get("label", ""), err, b.get("anon_rise_MiB"), b)
    return shapes


# {shape: {benchmark name: {size: fastest run in ms}}}, where the runs were
# repeated with a "min" statistic.
FASTEST = {}


def fmt_ms(ms):
    if ms >= 1000:
        return f"{ms / 1000:.2f} s"
    if ms >= 10:
        return f"{ms:.0f} ms"
    return f"{ms:.2g} ms" if ms >= 0.01 else "<0.01 ms"


def fmt_mib(mib):
    if mib is None:
        return ""
    return f"{mib * 1024:.1f} KiB" if mib < 1 else f"{mib:.1f} MiB"


def table(rows, fastest):
    out = ["| call | arguments | 10k | 100k | answer at 100k | growth | |",
           "|---|---|---|---|---|---|---|"]
    for name, by_size in rows.items():
        sizes = sorted(by_size)
        small, large = by_size.get(sizes[0]), by_size.get(sizes[-1])
        label = next((r[2] for r in by_size.values() if r[2]), "")
        kind, method, args = (label.split("\t") + ["", "", ""])[:3] if label else ("view", name, "")
        if kind.startswith("export"):
            rises = "/".join(f"{by_size[s][4]:.0f}" for s in sizes if by_size[s][4] is not None)
            args = f"memory rise {rises} MiB" if rises else args
        if kind == "store":
            cells = [f"{by_size[s][5].get('file_MiB', 0):.0f} MiB, "
                     f"{by_size[s][5].get('written_KiB_per_page', 0):.0f} KiB written a page" for s in sizes]
            out.append(f"| database file | | {cells[0]} | {cells[-1]} | | | |")
            continue
        errors = [r[3] for r in by_size.values() if r[3]]
        if errors:
            out.append(f"| {method} | `{args}` | | | | | failed: {errors[0]} |")
            continue
        bound = BOUNDS_MS.get(kind, BOUNDS_MS["view"])
        growth = large[0] / small[0] if small[0] > 0 else 0.0
        best = fastest.get(name, {})
        if len(best) >= 2 and min(best.values()) > 0:
            growth = best[max(best)] / best[min(best)]
        marks = []
        if large[0] > bound:
            marks.append(f"**over {fmt_ms(bound)}**")
        if growth > GROWTH_BOUND and large[0] > GROWTH_FLOOR_MS:
            marks.append("**grows faster than the pages**")
        out.append(f"| {method} | `{args}` | {fmt_ms(small[0])} | {fmt_ms(large[0])} | {fmt_mib(large[1])} "
                   f"| {growth:.1f}x | {', '.join(marks)} |")
    return "\n".join(out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for shape, rows in sorted(read_rows(sys.argv[1:]).items()):
        some = next((r[2] for by_size in rows.values() for r in by_size.values() if r[2]), "")
        parts = some.split("\t")
        print(f"Shape {shape}{': ' + parts[3] if len(parts) > 3 else ''}\n")
        print(table(rows, FASTEST.get(shape, {})))
        print()
