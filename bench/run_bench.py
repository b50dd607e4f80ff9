#!/usr/bin/env python3
"""Benchmarks of the lighting demo against its own floor and against vkcube on the same driver.

Every figure is a ratio of two things measured side by side in one run (A B A B ...), because the
machines are shared and noisy. Prints one table and writes it to bench/results.md.

Usage: run_bench.py BUILD_DIR [--pairs N] [--out FILE] [--quick]
"""

import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
DEMO = "lighting-demo"
MODEL_FILES = ("normal_box.gltf",)


class Run:
    def __init__(self, wall, cpu, rss_kib, status):
        self.wall = wall
        self.cpu = cpu
        self.rss_kib = rss_kib
        self.status = status


def measure(argv, cwd, env, timeout=600):
    """Runs argv to completion; wall seconds, user+system CPU seconds, peak RSS (KiB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.perf_counter() > deadline:
            proc.kill()
            pid, status, usage = os.wait4(proc.pid, 0)
            break
        time.sleep(0.002)
    wall = time.perf_counter() - start
    return Run(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status))


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-noreset", "-screen", "0",
                             "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    return proc, ":" + number.decode().strip()


def spread(values):
    return statistics.median(values), min(values), max(values)


def fmt(values, digits=2):
    med, lo, hi = spread(values)
    return f"{med:.{digits}f} ({lo:.{digits}f}–{hi:.{digits}f})"


class Bench:
    def __init__(self, build_dir, pairs, quick):
        self.run_dir = os.path.join(build_dir, "run")
        self.build_dir = build_dir
        self.pairs = pairs
        self.quick = quick
        self.long_frames = 600 if quick else 2000
        self.short_frames = 30
        self.work = tempfile.mkdtemp(prefix="lighting-bench-")
        self.full_dir = self.copy_run_dir("full", keep_model=True)
        self.skeleton_dir = self.copy_run_dir("skeleton", keep_model=False)
        self.xvfb, self.display = start_xvfb()
        self.base_env = dict(os.environ)
        for key in list(self.base_env):
            if key.startswith("LIGHTING_DEMO_") or key.startswith("VK_INSTANCE_LAYERS") or \
                    key.startswith("VK_LOADER_LAYERS"):
                del self.base_env[key]
        self.base_env["VK_DRIVER_FILES"] = LAVAPIPE_ICD
        self.base_env["DISPLAY"] = self.display
        self.rows = []
        self.notes = []

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def copy_run_dir(self, name, keep_model):
        target = os.path.join(self.work, name)
        shutil.copytree(self.run_dir, target)
        if not keep_model:
            for model in MODEL_FILES:
                os.remove(os.path.join(target, model))
        return target

    def env(self, **extra):
        env = dict(self.base_env)
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def demo(self, folder, frames, **extra):
        env = self.env(LIGHTING_DEMO_FRAMES=frames, **extra)
        run = measure([os.path.join(folder, DEMO)], folder, env)
        if run.status != 0:
            raise RuntimeError(f"{DEMO} in {folder} exited with {run.status}")
        return run

    def vkcube(self, frames, **extra):
        run = measure(["vkcube", "--width", "640", "--height", "480", "--present_mode", "0",
                       "--c", str(frames)], self.work, self.env(**extra))
        if run.status != 0:
            raise RuntimeError(f"vkcube exited with {run.status}")
        return run

    def add(self, number, what, figure, goal, met, note=""):
        self.rows.append((number, what, figure, goal, "met" if met else "MISSED", note))

    # --- rows -------------------------------------------------------------------------------

    def frame_rows(self):
        long, short = self.long_frames, self.short_frames
        frames = long - short
        full_ratio, skeleton_ratio, cpu_ratio, rss_ratio = [], [], [], []
        windowed = dict(LIGHTING_DEMO_PRESENT_MODE="immediate")
        for _ in range(self.pairs):
            demo_long = self.demo(self.full_dir, long, **windowed)
            cube_long = self.vkcube(long)
            skel_long = self.demo(self.skeleton_dir, long, **windowed)
            demo_short = self.demo(self.full_dir, short, **windowed)
            cube_short = self.vkcube(short)
            skel_short = self.demo(self.skeleton_dir, short, **windowed)
            demo_fps = frames / (demo_long.wall - demo_short.wall)
            cube_fps = frames / (cube_long.wall - cube_short.wall)
            skel_fps = frames / (skel_long.wall - skel_short.wall)
            full_ratio.append(demo_fps / cube_fps)
            skeleton_ratio.append(skel_fps / cube_fps)
            demo_cpu = (demo_long.cpu - demo_short.cpu) / frames
            cube_cpu = (cube_long.cpu - cube_short.cpu) / frames
            cpu_ratio.append(demo_cpu / cube_cpu)
            rss_ratio.append(demo_long.rss_kib / cube_long.rss_kib)
        cores = os.cpu_count() or 1
        goal_full = 0.66 if cores >= 15 else 0.30
        self.add(1, f"full frame fps / vkcube fps (windowed, immediate, {long}−{short} frames)",
                 fmt(full_ratio), f"≥ {goal_full}", statistics.median(full_ratio) >= goal_full)
        self.add(2, "frame skeleton (no model) fps / vkcube fps", fmt(skeleton_ratio), "≥ 1.25",
                 statistics.median(skeleton_ratio) >= 1.25)
        self.add(5, "CPU time per frame / vkcube's (user + system)", fmt(cpu_ratio), "≤ 3.0",
                 statistics.median(cpu_ratio) <= 3.0)
        self.add(7, "peak resident memory / vkcube's", fmt(rss_ratio), "≤ 1.15",
                 statistics.median(rss_ratio) <= 1.15)

    def headless_row(self):
        long = 1000 if self.quick else 3000
        short = self.short_frames
        ratios = []
        headless = dict(LIGHTING_DEMO_HEADLESS=1)
        for _ in range(self.pairs):
            full_long = self.demo(self.full_dir, long, **headless)
            clear_long = self.demo(self.skeleton_dir, long, **headless)
            full_short = self.demo(self.full_dir, short, **headless)
            clear_short = self.demo(self.skeleton_dir, short, **headless)
            full_fps = (long - short) / (full_long.wall - full_short.wall)
            clear_fps = (long - short) / (clear_long.wall - clear_short.wall)
            ratios.append(full_fps / clear_fps)
        self.add(3, f"headless full frame fps / clear-only fps ({long} frames)", fmt(ratios),
                 "≥ 0.23", statistics.median(ratios) >= 0.23)

    def startup_row(self):
        for label, goal in (("warm", 1.7), ("cold", 2.3)):
            ratios = []
            if label == "warm":  # fill both caches once
                cache = os.path.join(self.work, "mesa-cache-warm")
                self.demo(self.full_dir, 1, LIGHTING_DEMO_PRESENT_MODE="immediate",
                          MESA_SHADER_CACHE_DIR=cache)
                self.vkcube(1, MESA_SHADER_CACHE_DIR=cache)
            for pair in range(self.pairs):
                if label == "cold":
                    cache = tempfile.mkdtemp(prefix="mesa-cache-", dir=self.work)
                    demo_cache = cache + "-demo"
                    cube_cache = cache + "-cube"
                else:
                    demo_cache = cube_cache = cache
                demo = self.demo(self.full_dir, 1, LIGHTING_DEMO_PRESENT_MODE="immediate",
                                 MESA_SHADER_CACHE_DIR=demo_cache)
                cube = self.vkcube(1, MESA_SHADER_CACHE_DIR=cube_cache)
                ratios.append(demo.wall / cube.wall)
            self.add(4, f"start-up to first presented frame / vkcube --c 1 (Mesa cache {label})",
                     fmt(ratios), f"≤ {goal}", statistics.median(ratios) <= goal)

    def pacing_row(self):
        frames = 600
        trace = os.path.join(self.work, "pacing.trace")
        env = self.env(LIGHTING_DEMO_FRAMES=frames)
        start = time.perf_counter()
        proc = subprocess.run(["strace", "-f", "-ttt", "-e", "trace=clock_nanosleep", "-o", trace,
                               os.path.join(self.full_dir, DEMO)], cwd=self.full_dir, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        paced_wall = time.perf_counter() - start
        stamps = []
        main_pid = None
        with open(trace, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                match = re.match(r"(\d+)\s+(\d+\.\d+)\s+clock_nanosleep\(CLOCK_MONOTONIC, TIMER_ABSTIME", line)
                if not match:
                    continue
                pid = int(match.group(1))
                if main_pid is None:
                    main_pid = pid
                if pid == main_pid:
                    stamps.append(float(match.group(2)))
        intervals = sorted((b - a) * 1000.0 for a, b in zip(stamps, stamps[1:]))
        if proc.returncode != 0 or len(intervals) < 100:
            self.add(6, "pacing (FIFO, 600 frames)", "no paced presents seen", "median 16.7 ms ± 5 %",
                     False, "the run did not pace its presents through clock_nanosleep")
            return
        median = statistics.median(intervals)
        p1 = intervals[int(len(intervals) * 0.01)]
        p99 = intervals[min(len(intervals) - 1, int(len(intervals) * 0.99))]
        paced = measure([os.path.join(self.full_dir, DEMO)], self.full_dir,
                        self.env(LIGHTING_DEMO_FRAMES=frames))
        unpaced = measure([os.path.join(self.full_dir, DEMO)], self.full_dir,
                          self.env(LIGHTING_DEMO_FRAMES=frames, LIGHTING_DEMO_PRESENT_MODE="immediate"))
        paced_cpu_per_s = paced.cpu / paced.wall
        unpaced_cpu_per_s = unpaced.cpu / unpaced.wall
        ok = abs(median - 16.667) <= 0.05 * 16.667 and paced_cpu_per_s < 0.5 * unpaced_cpu_per_s
        self.add(6, "pacing: frame interval, FIFO under Xvfb, 600 frames",
                 f"median {median:.2f} ms (p1 {p1:.2f}, p99 {p99:.2f}); CPU {paced_cpu_per_s:.2f} s/s "
                 f"paced vs {unpaced_cpu_per_s:.2f} s/s unpaced", "median 16.7 ms ± 5 %, CPU far below",
                 ok)
        del paced_wall

    def callgrind_row(self):
        frames_a, frames_b = (10, 40) if self.quick else (20, 120)
        totals = {}
        per_function = {}
        sources = (os.sep + "app" + os.sep, os.sep + "platform" + os.sep)
        for frames in (frames_a, frames_b):
            out = os.path.join(self.work, f"callgrind.{frames}")
            env = self.env(LIGHTING_DEMO_HEADLESS=1, LIGHTING_DEMO_FRAMES=frames)
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                            os.path.join(self.full_dir, DEMO)], cwd=self.full_dir, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                           timeout=1800)
            annotated = subprocess.run(["callgrind_annotate", "--threshold=100", out],
                                       capture_output=True, text=True, check=True).stdout
            total = 0
            functions = {}
            for line in annotated.splitlines():
                match = re.match(r"\s*([\d,]+)\s+(?:\(\s*[\d.]+%\)\s+)?(\S.*?):(\S.*?)\s*(?:\[.*\])?$", line)
                if not match:
                    continue
                file_name = match.group(2)
                if not any(part in file_name for part in sources):
                    continue
                count = int(match.group(1).replace(",", ""))
                total += count
                functions[match.group(3)] = functions.get(match.group(3), 0) + count
            totals[frames] = total
            per_function[frames] = functions
        per_frame = (totals[frames_b] - totals[frames_a]) / (frames_b - frames_a)
        deltas = {name: (per_function[frames_b].get(name, 0) - per_function[frames_a].get(name, 0))
                  / (frames_b - frames_a) for name in per_function[frames_b]}
        top = sorted(deltas.items(), key=lambda item: item[1], reverse=True)[:5]
        top_text = "; ".join(f"{name.split('(')[0]} {count:.0f}" for name, count in top)
        self.add(8, "library + demo instructions per frame (callgrind, headless, driver excluded)",
                 f"{per_frame:.0f} Ir/frame", "repeatable figure", True, "top five: " + top_text)

    def allocation_row(self):
        counter = os.path.join(self.build_dir, "bench", "libbench_alloc_counter.so")
        counts = {}
        for frames in (100, 1100):
            out = os.path.join(self.work, f"allocs.{frames}")
            self.demo(self.full_dir, frames, LIGHTING_DEMO_HEADLESS=1, LD_PRELOAD=counter,
                      ALLOC_COUNTER_OUT=out)
            with open(out, encoding="utf-8") as f:
                counts[frames] = int(f.read().strip())
        per_loop = counts[1100] - counts[100]
        self.add(9, "heap allocations in 1000 frames of the loop (C++ new, main thread)",
                 f"{per_loop}", "0", per_loop == 0)

    def table(self):
        lines = ["| # | what | figure: median (min–max) | goal | |", "|---|---|---|---|---|"]
        for number, what, figure, goal, status, note in sorted(self.rows, key=lambda r: r[0]):
            lines.append(f"| {number} | {what} | {figure} | {goal} | {status} |")
        notes = [f"- row {r[0]}: {r[5]}" for r in sorted(self.rows, key=lambda r: r[0]) if r[5]]
        return "\n".join(lines), notes


def lavapipe_threads():
    value = os.environ.get("LP_NUM_THREADS")
    return value if value else f"default ({os.cpu_count()})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "results.md"))
    parser.add_argument("--quick", action="store_true", help="shorter runs, for a smoke test")
    parser.add_argument("--rows", default="1,3,4,6,8,9", help="row groups to run")
    args = parser.parse_args()
    bench = Bench(os.path.abspath(args.build_dir), args.pairs, args.quick)
    wanted = set(args.rows.split(","))
    try:
        steps = (("1", bench.frame_rows), ("3", bench.headless_row), ("4", bench.startup_row),
                 ("6", bench.pacing_row), ("8", bench.callgrind_row), ("9", bench.allocation_row))
        for key, step in steps:
            if key in wanted:
                print(f"running row group {key} ...", file=sys.stderr, flush=True)
                step()
    finally:
        bench.close()
    table, notes = bench.table()
    header = (f"# Benchmark results\n\nRun {datetime.date.today().isoformat()} on {os.cpu_count()} cores, "
              f"lavapipe threads {lavapipe_threads()}, {args.pairs} interleaved pairs per ratio"
              f"{' (quick run)' if args.quick else ''}.\n\n")
    text = header + table + "\n" + ("\n" + "\n".join(notes) + "\n" if notes else "")
    print(text)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
