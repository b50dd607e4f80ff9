#!/usr/bin/env python3
"""The demo of two builds side by side: rows 1-5, 7 and 10 as after / before ratios.

run_bench.py measures one build against vkcube and its own floors, so two builds compared through
separate runs compare two vkcube runs as well. Here each pair runs the same measurement on both
builds back to back (which goes first alternates from pair to pair), so a ratio is one tree's run
against the other's made a moment apart on the same cores:

    ab_rows.py BEFORE_BUILD AFTER_BUILD [--pairs N] [--cpu-list A-B] [--quick]

The rows' measurements are those of run_bench.py (bench/README.md); the vkcube runs are left out.
"""

import argparse
import os
import statistics
import sys

import run_bench

# (row, what, higher is better); each measured on both builds in every pair.
FIGURES = (
    ("1", "full frame fps, windowed, immediate", True),
    ("2", "skeleton fps, windowed, immediate", True),
    ("5", "CPU ms per frame, windowed full frame", False),
    ("7", "peak resident set (MiB), windowed full frame", False),
    ("3", "full frame fps, headless", True),
    ("3", "clear-only (skeleton) fps, headless", True),
    ("10", "full frame fps, swapchain forced", True),
    ("4", "start-up to first present, warm cache", False),
    ("4", "start-up to first present, cold cache", False),
    ("4", "skeleton start-up to first present, warm cache", False),
)


def pair_order(pair, sides=("before", "after")):
    """The builds in the order pair number `pair` runs them: neither always goes first, so a drift
    of the machine within a pair does not land on one side."""
    return sides if pair % 2 == 0 else sides[::-1]


def worse_share(before, after, higher_is_better):
    """How many of the pairs came out worse after than before."""
    return sum(1 for b, a in zip(before, after) if (a < b if higher_is_better else a > b))


class Side:
    def __init__(self, bench, name, build_dir):
        self.name = name
        run_dir = os.path.join(build_dir, "run")
        self.full = bench.copy_run_dir(f"{name}-full", keep_model=True, source=run_dir)
        self.skeleton = bench.copy_run_dir(f"{name}-skeleton", keep_model=False, source=run_dir)


def measure_pair(bench, side, pair, long, short, clock):
    """{figure index: value} for one build in one pair."""
    frames = long - short
    windowed = dict(LIGHTING_DEMO_PRESENT_MODE="immediate")
    headless = dict(LIGHTING_DEMO_HEADLESS=1)
    swapchain = dict(LIGHTING_DEMO_PRESENT_PATH="swapchain", **windowed)

    def fps_run(folder, extra, n_long=long):
        runs = [bench.demo(folder, count, **extra) for count in (n_long, short)]
        return (n_long - short) / (runs[0].wall - runs[1].wall), runs

    def first_present(folder, cache):
        out = os.path.join(bench.work, "ab-first-present.txt")
        return bench.first_present(lambda: bench.demo(
            folder, 1, MESA_SHADER_CACHE_DIR=cache, LD_PRELOAD=clock, PRESENT_CLOCK_OUT=out,
            **windowed), out)

    values = {}
    values[0], (full_long, full_short) = fps_run(side.full, windowed)
    values[1], _ = fps_run(side.skeleton, windowed)
    values[2] = (full_long.cpu - full_short.cpu) / frames * 1e3  # ms
    values[3] = full_long.rss_kib / 1024  # MiB
    headless_frames = 1000 if bench.quick else 3000
    values[4], _ = fps_run(side.full, headless, headless_frames)
    values[5], _ = fps_run(side.skeleton, headless, headless_frames)
    values[6], _ = fps_run(side.full, swapchain, headless_frames)
    warm = os.path.join(bench.work, f"cache-warm-{side.name}")
    values[7] = first_present(side.full, warm)
    values[8] = first_present(side.full, os.path.join(bench.work, f"cache-cold-{pair}-{side.name}"))
    values[9] = first_present(side.skeleton, warm)
    return values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before_build")
    parser.add_argument("after_build")
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--cpu-list", default="")
    args = parser.parse_args()
    cpus = len(run_bench.cpu_list_members(args.cpu_list)) if args.cpu_list else 0
    load = [os.getloadavg()[0]]
    bench = run_bench.Bench(os.path.abspath(args.after_build), args.pairs, args.quick, cpus,
                            args.cpu_list)
    clock = os.path.join(bench.build_dir, "bench", "libbench_present_clock.so")
    try:
        sides = {}
        for name, build in (("before", args.before_build), ("after", args.after_build)):
            sides[name] = Side(bench, name, os.path.abspath(build))
            # Fill each build's warm cache once with what its first frame compiles.
            bench.demo(sides[name].full, 1, LIGHTING_DEMO_PRESENT_MODE="immediate",
                       MESA_SHADER_CACHE_DIR=os.path.join(bench.work, f"cache-warm-{name}"))
        seen = {name: [[] for _ in FIGURES] for name in sides}
        for pair in range(args.pairs):
            for name in pair_order(pair):
                values = measure_pair(bench, sides[name], pair, bench.long_frames,
                                      bench.short_frames, clock)
                for index, value in values.items():
                    seen[name][index].append(value)
            load.append(os.getloadavg()[0])
            print(f"ab_rows: pair {pair + 1} of {args.pairs}", file=sys.stderr, flush=True)
    finally:
        bench.close()
    print(f"{args.pairs} pairs, cores {args.cpu_list or 'all'}, load average "
          f"{min(load):.1f} to {max(load):.1f}\n")
    print("| row | figure | before | after | after / before | pairs worse after |")
    print("|---|---|---|---|---|---|")
    for index, (row, what, higher) in enumerate(FIGURES):
        before, after = seen["before"][index], seen["after"][index]
        ratios = [a / b for b, a in zip(before, after)]
        print(f"| {row} | {what} | {statistics.median(before):.4g} | "
              f"{statistics.median(after):.4g} | {run_bench.fmt(ratios)} | "
              f"{worse_share(before, after, higher)} of {len(ratios)} |")


if __name__ == "__main__":
    main()
