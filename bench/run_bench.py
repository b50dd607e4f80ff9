#!/usr/bin/env python3
"""Benchmarks of the lighting demo against its own floor and against vkcube on the same driver.

Every figure is a ratio of two things measured side by side in one run (A B A B ...), because the
machines are shared and noisy; a bare time is never a figure. Prints one table and writes it, with
the machine's core count, lavapipe's thread count and the date, to bench/results.md.

Usage: run_bench.py BUILD_DIR [--pairs N] [--out FILE] [--quick] [--rows 1,3,10,11,4,6,8,9,13,18,20]
                              [--cpus N | --cpu-list A-B]
"""

import argparse
import datetime
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

import raylib_rows
from shading_row import shading_row
import animation_rows

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
DEMO = "lighting-demo"
MODEL_FILES = ("normal_box.gltf",)
REFRESH_PERIOD_MS = 1000.0 / 60.0  # the pacing rate when SDL does not know the display's
LOCK_HELD = "another copy is already running"
LOCK_WAIT_S = 300.0

# Why a row misses and what would close it, from the measurements in bench/README.md. Shown in the
# notes column only when the row misses in this run.
MISSED_NOTES = {
    3: "perf: 86 % of the process's CPU is in the JIT-compiled shaders (the demo's pixel shader: "
       "two textures, three lights), the library's own work is row 8; lavapipe spreads that "
       "over its threads, so this ratio falls with the core count",
    4: "bench/README.md, start-up: SDL2's libraries and SDL_Init, then the model's decode, "
       "pipeline and first shader variant; cold, LLVM compiling the demo's shaders",
    5: "as row 3: the shader work per pixel, spread over fewer threads on a smaller machine",
    11: "bench/README.md, loading: one image is one thread, so a load takes at least its "
        "largest image's decode (the generated model's 16-bit PNG: 77-80 % of the floor, its "
        "inflate on one thread), and the file read, fresh-page faults and mip chains come on top",
    12: "bench/README.md, loading: the decoded images are alive next to the texture memory "
        "while the upload runs, two of them at once while they decode side by side",
    7: "bench/README.md, memory: SDL2 and its dependency closure (5 MB resident), SPIRV-Tools, "
       "SPIRV-Cross and tinygltf (2.6 MB), two 512 x 512 textures with mips (2.7 MB); the "
       "shared-memory present path 1.1 MiB more than the swapchain (libXext, a second X "
       "connection, the two segments the frames are rendered into)",
}


class Run:
    def __init__(self, wall, cpu, rss_kib, status):
        self.wall = wall
        self.cpu = cpu
        self.rss_kib = rss_kib
        self.status = status


def measure(argv, cwd, env, timeout=900):
    """Runs argv to completion: wall seconds, user + system CPU seconds, peak RSS (KiB), status."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    timer = threading.Timer(timeout, proc.kill)
    timer.start()
    try:
        _, status, usage = os.wait4(proc.pid, 0)
    finally:
        timer.cancel()
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return Run(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, proc.returncode)


def start_xvfb(pin=()):
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(list(pin) + ["Xvfb", "-displayfd", str(write_fd), "-noreset", "-screen", "0",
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
    if not number.strip():
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def spread(values):
    return statistics.median(values), min(values), max(values)


def fmt(values, digits=2):
    med, lo, hi = spread(values)
    return f"{med:.{digits}f} ({lo:.{digits}f}–{hi:.{digits}f})"


def percentile(sorted_values, fraction):
    index = min(len(sorted_values) - 1, max(0, int(round(fraction * (len(sorted_values) - 1)))))
    return sorted_values[index]


def row1_goal(cores):
    """0.66 at 15 cores and more, 0.30 at 2 and fewer, linear in between."""
    if cores >= 15:
        return 0.66
    if cores <= 2:
        return 0.30
    return round(0.30 + (0.66 - 0.30) * (cores - 2) / 13.0, 2)


class Bench:
    def __init__(self, build_dir, pairs, quick, cpus, cpu_list=""):
        self.run_dir = os.path.join(build_dir, "run")
        self.build_dir = build_dir
        self.pairs = pairs
        self.quick = quick
        self.cpus = cpus
        self.cpu_list = cpu_list or (f"0-{cpus - 1}" if cpus else "")
        self.long_frames = 600 if quick else 2000
        self.short_frames = 30
        self.work = tempfile.mkdtemp(prefix="lighting-bench-")
        self.full_dir = self.copy_run_dir("full", keep_model=True)
        self.skeleton_dir = self.copy_run_dir("skeleton", keep_model=False)
        # Pinned along with the runs only when given a list of cores: the X server's copies of the
        # window's frames belong to the measured work, not to other people's cores.
        self.xvfb, self.display = start_xvfb(["taskset", "-c", cpu_list] if cpu_list else ())
        self.base_env = dict(os.environ)
        for key in list(self.base_env):
            if key.startswith(("LIGHTING_DEMO_", "VK_INSTANCE_LAYERS", "VK_LOADER_LAYERS",
                               "MESA_SHADER_CACHE", "LD_PRELOAD")):
                del self.base_env[key]
        self.base_env["VK_DRIVER_FILES"] = LAVAPIPE_ICD
        self.base_env["DISPLAY"] = self.display
        if cpus:
            self.base_env["LP_NUM_THREADS"] = str(cpus)
        self.rows = []
        self.lock_waits = 0

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def copy_run_dir(self, name, keep_model, source=None):
        """A copy of the build's run folder (or of `source`), without the model when asked."""
        target = os.path.join(self.work, name)
        shutil.copytree(source or self.run_dir, target)
        log = os.path.join(target, "Log.txt")
        if os.path.exists(log):
            os.remove(log)
        if not keep_model:
            for model in MODEL_FILES:
                os.remove(os.path.join(target, model))
        return target

    def env(self, **extra):
        env = dict(self.base_env)
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def pinned(self, argv):
        if not self.cpu_list:
            return argv
        return ["taskset", "-c", self.cpu_list] + argv

    def demo(self, folder, frames, wrapper=(), **extra):
        """One run of the demo; waits while another copy (a test run) holds the window lock."""
        env = self.env(LIGHTING_DEMO_FRAMES=frames, **extra)
        deadline = time.monotonic() + LOCK_WAIT_S
        while True:
            run = measure(self.pinned(list(wrapper) + [os.path.join(folder, DEMO)]), folder, env)
            if run.status == 0:
                return run
            log = ""
            try:
                with open(os.path.join(folder, "Log.txt"), encoding="utf-8",
                          errors="replace") as f:
                    log = f.read()
            except OSError:
                pass
            if LOCK_HELD in log and time.monotonic() < deadline:
                self.lock_waits += 1
                time.sleep(0.5)
                continue
            raise RuntimeError(f"{DEMO} in {folder} exited with {run.status}: {log.strip()}")

    def vkcube(self, frames, **extra):
        run = measure(self.pinned(["vkcube", "--width", "640", "--height", "480",
                                   "--present_mode", "0", "--c", str(frames)]),
                      self.work, self.env(**extra))
        if run.status != 0:
            raise RuntimeError(f"vkcube exited with {run.status}")
        return run

    def add(self, number, what, figure, goal, met, note=""):
        if not met and number in MISSED_NOTES:
            note = (note + "; " if note else "") + MISSED_NOTES[number]
        self.rows.append((number, what, figure, goal, "met" if met else "MISSED", note))

    # --- rows ------------------------------------------------------------------------------

    def frame_rows(self):
        """Rows 1, 2, 5 and 7 from the same interleaved windowed runs."""
        long, short = self.long_frames, self.short_frames
        frames = long - short
        full_ratio, skeleton_ratio, cpu_ratio, rss_ratio = [], [], [], []
        demo_rate, cube_rate, skel_rate = [], [], []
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
            demo_rate.append(demo_fps)
            cube_rate.append(cube_fps)
            skel_rate.append(skel_fps)
            full_ratio.append(demo_fps / cube_fps)
            skeleton_ratio.append(skel_fps / cube_fps)
            demo_cpu = (demo_long.cpu - demo_short.cpu) / frames
            cube_cpu = (cube_long.cpu - cube_short.cpu) / frames
            cpu_ratio.append(demo_cpu / cube_cpu)
            rss_ratio.append(demo_long.rss_kib / cube_long.rss_kib)
        goal_full = row1_goal(os.cpu_count() if not self.cpus else self.cpus)
        rates = (f"frames a second: demo {statistics.median(demo_rate):.0f}, vkcube "
                 f"{statistics.median(cube_rate):.0f}, skeleton {statistics.median(skel_rate):.0f} "
                 "(context only)")
        self.add(1, f"full frame fps / vkcube fps (windowed, immediate, {long} − {short} frames)",
                 fmt(full_ratio), f"≥ {goal_full}", statistics.median(full_ratio) >= goal_full,
                 rates)
        self.add(2, "frame skeleton (no model: clear and present) fps / vkcube fps",
                 fmt(skeleton_ratio), "≥ 1.25", statistics.median(skeleton_ratio) >= 1.25)
        self.add(5, "CPU time per frame (user + system, start-up taken out) / vkcube's",
                 fmt(cpu_ratio), "≤ 3.0", statistics.median(cpu_ratio) <= 3.0)
        self.add(7, f"peak resident memory / vkcube's ({long}-frame runs)", fmt(rss_ratio),
                 "≤ 1.10", statistics.median(rss_ratio) <= 1.10,
                 f"demo {demo_long.rss_kib / 1024:.1f} MiB, vkcube {cube_long.rss_kib / 1024:.1f} MiB "
                 "(last pair)")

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
        self.add(3, f"headless full frame fps / clear-only fps ({long} − {short} frames)",
                 fmt(ratios), "≥ 0.23", statistics.median(ratios) >= 0.23)

    def present_path_row(self):
        """Row 10: the full frame in a window (immediate, on the present path the library picks:
        shared-memory images for lavapipe on X11) against the same frame headless, with the
        swapchain forced in the same interleaving for comparison."""
        long = 1000 if self.quick else 3000
        short = self.short_frames
        frames = long - short
        ratios, swap_ratios, rates = [], [], {"window": [], "headless": [], "swapchain": []}
        kinds = {"window": dict(LIGHTING_DEMO_PRESENT_MODE="immediate"),
                 "headless": dict(LIGHTING_DEMO_HEADLESS=1),
                 "swapchain": dict(LIGHTING_DEMO_PRESENT_MODE="immediate",
                                   LIGHTING_DEMO_PRESENT_PATH="swapchain")}
        for _ in range(self.pairs):
            walls = {}
            for count in (long, short):
                for kind, extra in kinds.items():
                    walls[(kind, count)] = self.demo(self.full_dir, count, **extra).wall
            fps = {kind: frames / (walls[(kind, long)] - walls[(kind, short)]) for kind in kinds}
            for kind in kinds:
                rates[kind].append(fps[kind])
            ratios.append(fps["window"] / fps["headless"])
            swap_ratios.append(fps["swapchain"] / fps["headless"])
        cores = self.cpus or os.cpu_count()
        goal = 0.8 if cores >= 15 else None
        note = (f"frames a second: window {statistics.median(rates['window']):.0f}, headless "
                f"{statistics.median(rates['headless']):.0f}, swapchain forced "
                f"{statistics.median(rates['swapchain']):.0f} (swapchain / headless "
                f"{fmt(swap_ratios)}, the path before)")
        self.add(10, f"windowed full frame fps (immediate) / headless full frame fps ({long} − "
                 f"{short} frames)", fmt(ratios), "≥ 0.8" if goal else "≥ the swapchain's",
                 statistics.median(ratios) >= goal if goal else
                 statistics.median(ratios) >= statistics.median(swap_ratios), note)

    # --- loading models ---------------------------------------------------------------------

    def generated_model(self):
        """The box's geometry with one 4096 x 4096 JPEG base colour and one 4096 x 4096 PNG normal
        map, made here (ImageMagick's plasma fractal, so that neither image compresses to
        nothing)."""
        folder = os.path.join(self.work, "generated")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(self.run_dir, "normal_box.gltf"), encoding="utf-8") as f:
            gltf = json.load(f)
        for buffer in gltf["buffers"]:
            shutil.copy(os.path.join(self.run_dir, buffer["uri"]), folder)
        side = "4096x4096"
        subprocess.run(["convert", "-size", side, "-seed", "7", "plasma:fractal", "-quality", "90",
                        os.path.join(folder, "big_basecolor.jpg")], check=True)
        subprocess.run(["convert", "-size", side, "-seed", "11", "plasma:fractal",
                        os.path.join(folder, "big_normal.png")], check=True)
        gltf["images"] = [{"uri": "big_basecolor.jpg"}, {"uri": "big_normal.png"}]
        path = os.path.join(folder, "generated_4096.gltf")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(gltf, f)
        return path

    def load_rows(self):
        """Rows 11 and 12: LoadModel of a headless library (bench/load_probe.cpp) against the
        decode floor (bench/decode_floor.cpp: the same images through the library's decode entry
        point, one after another, nothing else), interleaved; and the memory the load takes
        against the bytes of what it keeps."""
        models = [("box", os.path.join(self.full_dir, "normal_box.gltf")),
                  ("NormalTangentTest", os.path.join(
                      os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests",
                      "corpus", "models", "NormalTangentTest", "NormalTangentTest.gltf")),
                  ("generated 4096² PNG + JPEG", self.generated_model())]
        probe = os.path.join(self.build_dir, "bench", "bench_load_probe")
        floor = os.path.join(self.build_dir, "bench", "bench_decode_floor")
        env = self.env(LIGHTING_DEMO_HEADLESS=1)
        cores = self.cpus or os.cpu_count()
        time_goal = 0.6 if cores >= 15 else 1.2
        for name, path in models:
            folder = os.path.dirname(path)
            images = [os.path.join(folder, uri) for uri in model_image_files(path)]
            kept = model_final_bytes(path)
            ratios, memory, load_ms, floor_ms = [], [], [], []
            for _ in range(self.pairs):
                out = subprocess.run(self.pinned([probe, path]), cwd=self.work, env=env,
                                     capture_output=True, text=True, check=True).stdout.split()
                elapsed, before, peak = float(out[0]), int(out[1]), int(out[2])
                decoded = float(subprocess.run(self.pinned([floor] + images), cwd=self.work,
                                               env=env, capture_output=True, text=True,
                                               check=True).stdout.split()[0])
                ratios.append(elapsed / decoded)
                memory.append((peak - before) * 1024 / kept)
                load_ms.append(elapsed)
                floor_ms.append(decoded)
            self.add(11, f"LoadModel wall time / decode floor: {name}", fmt(ratios),
                     f"≤ {time_goal}", statistics.median(ratios) <= time_goal,
                     f"medians: LoadModel {statistics.median(load_ms):.0f} ms, floor "
                     f"{statistics.median(floor_ms):.0f} ms ({len(images)} images)")
            self.add(12, f"load memory (peak RSS during LoadModel − RSS before) / kept vertex, "
                     f"index and texture bytes with mips: {name}", fmt(memory), "≤ 1.5",
                     statistics.median(memory) <= 1.5, f"kept {kept / 2**20:.1f} MiB")

    def first_present(self, run_one, out):
        """Milliseconds from the launch of a program to the return of its first present."""
        launched = time.monotonic_ns()  # CLOCK_MONOTONIC, the clock the shim reads
        run_one()
        with open(out, encoding="utf-8") as f:
            first = f.readline().strip()
        if not first:
            raise RuntimeError("no present seen by the present shim")
        return (int(first) - launched) / 1e6

    def startup_row(self):
        """Launch to the return of the first vkQueuePresentKHR, against vkcube --c 1, both timed
        by the preloaded present shim. The skeleton (no model) runs in the same interleaving, so
        the note can split the demo's time between the frame layer and the model's load and first
        draw."""
        windowed = dict(LIGHTING_DEMO_PRESENT_MODE="immediate")
        clock = os.path.join(self.build_dir, "bench", "libbench_present_clock.so")
        out = os.path.join(self.work, "first-present.txt")
        timed = dict(LD_PRELOAD=clock, PRESENT_CLOCK_OUT=out)
        warm_cache = os.path.join(self.work, "mesa-cache-warm")
        for label, goal in (("warm", 1.5), ("cold", 2.5)):
            if label == "warm":  # fill the shared cache once with everything both programs compile
                self.demo(self.full_dir, 1, MESA_SHADER_CACHE_DIR=warm_cache, **windowed)
                self.vkcube(1, MESA_SHADER_CACHE_DIR=warm_cache)
            ratios, skeleton, demo_ms, cube_ms, skel_ms = [], [], [], [], []
            for pair in range(self.pairs):
                if label == "cold":
                    caches = [os.path.join(self.work, f"mesa-cache-cold-{pair}-{who}")
                              for who in ("demo", "cube", "skeleton")]
                else:
                    caches = [warm_cache] * 3
                demo = self.first_present(lambda: self.demo(
                    self.full_dir, 1, MESA_SHADER_CACHE_DIR=caches[0], **windowed, **timed), out)
                cube = self.first_present(lambda: self.vkcube(
                    1, MESA_SHADER_CACHE_DIR=caches[1], **timed), out)
                skel = self.first_present(lambda: self.demo(
                    self.skeleton_dir, 1, MESA_SHADER_CACHE_DIR=caches[2], **windowed, **timed),
                    out)
                ratios.append(demo / cube)
                skeleton.append(skel / cube)
                demo_ms.append(demo)
                cube_ms.append(cube)
                skel_ms.append(skel)
            note = (f"medians: demo {statistics.median(demo_ms):.0f} ms, skeleton (frame layer, "
                    f"no model) {statistics.median(skel_ms):.0f} ms, vkcube "
                    f"{statistics.median(cube_ms):.0f} ms; skeleton / vkcube {fmt(skeleton)}")
            self.add(4, f"start-up: launch to first present returned / vkcube --c 1's (Mesa "
                     f"shader cache {label})", fmt(ratios), f"≤ {goal}",
                     statistics.median(ratios) <= goal, note)

    def pacing_row(self):
        """Frame interval at the presents of a FIFO run, taken by a preloaded shim around
        vkQueuePresentKHR (bench/present_clock.cpp): tracing the process (strace) slows lavapipe's
        threads down to a third of the refresh rate, the shim costs a clock read per frame."""
        frames = 600
        clock = os.path.join(self.build_dir, "bench", "libbench_present_clock.so")
        out = os.path.join(self.work, "presents.txt")
        self.demo(self.full_dir, frames, LD_PRELOAD=clock, PRESENT_CLOCK_OUT=out)
        with open(out, encoding="utf-8") as f:
            stamps = [int(line) / 1e6 for line in f if line.strip()]
        intervals = sorted(b - a for a, b in zip(stamps, stamps[1:]))
        if len(stamps) != frames:
            self.add(6, f"pacing: frame interval, FIFO under Xvfb, {frames} frames",
                     f"{len(stamps)} presents seen", "median 16.7 ms ± 5 %", False,
                     "the present shim did not see every frame")
            return
        median = statistics.median(intervals)
        p1 = percentile(intervals, 0.01)
        p99 = percentile(intervals, 0.99)
        # CPU per second, paced against unpaced, interleaved.
        cpu_ratio = []
        paced_frames = 300
        for _ in range(self.pairs):
            paced = self.demo(self.full_dir, paced_frames)
            unpaced = self.demo(self.full_dir, paced_frames, LIGHTING_DEMO_PRESENT_MODE="immediate")
            cpu_ratio.append((paced.cpu / paced.wall) / (unpaced.cpu / unpaced.wall))
        ok = abs(median - REFRESH_PERIOD_MS) <= 0.05 * REFRESH_PERIOD_MS and \
            statistics.median(cpu_ratio) < 0.5
        self.add(6, f"pacing: frame interval, FIFO under Xvfb, {frames} frames; CPU per second "
                 "paced / unpaced", f"median {median:.2f} ms (p1 {p1:.2f}, p99 {p99:.2f}); CPU/s "
                 f"ratio {fmt(cpu_ratio)}", "median 16.7 ms ± 5 %; CPU/s ratio < 0.5", ok,
                 f"intervals between the {frames} presents; CPU/s ratio from {paced_frames}-frame "
                 "runs")

    def callgrind_row(self):
        """Instructions of the executable's own functions (demo and library) per frame.

        One headless run under callgrind, which writes the main thread's counts out each time the
        loop enters game::ProcessMessages, so every part after the first is exactly one pass of
        the loop. Only the main thread is read (--separate-threads=yes): the load's workers
        (decode, mip bands, the pipeline prebuild) split their work with the main thread
        differently from run to run, and none of it is frame work. The first frames (the driver's
        first-draw shader variant, the rings' first turn) are left out. Counts are exclusive
        (self) costs of the functions in the demo binary or in its sources, so the driver, the
        loader and libc are excluded. lavapipe runs one thread here (LP_NUM_THREADS=1): that
        changes only the driver's work, which is not counted, and keeps the run short."""
        skipped, frames = (5, 25) if self.quick else (10, 50)
        binary = os.path.realpath(os.path.join(self.full_dir, DEMO))
        sources = (os.sep + "app" + os.sep, os.sep + "platform" + os.sep)
        out = os.path.join(self.work, "callgrind.out")
        env = self.env(LIGHTING_DEMO_HEADLESS=1, LIGHTING_DEMO_FRAMES=frames, LP_NUM_THREADS=1)
        subprocess.run(self.pinned(["valgrind", "--tool=callgrind", "--separate-threads=yes",
                                    "--dump-before=game::ProcessMessages*",
                                    f"--callgrind-out-file={out}",
                                    os.path.join(self.full_dir, DEMO)]),
                       cwd=self.full_dir, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=3600)
        totals, per_pass = {}, []
        # Part 1 is start-up and load; part k + 1 is the loop's pass k (frame k).
        for frame in range(skipped + 1, frames + 1):
            ours = 0
            part = f"{out}.{frame + 1}-01"
            costs, total = callgrind_self_costs(part)
            if sum(costs.values()) != total:  # every instruction belongs to exactly one function
                raise RuntimeError(f"{part}: own costs add up to {sum(costs.values())}, the file's "
                                   f"total is {total}")
            for (obj, file_name, function), count in costs.items():
                if not (any(folder in file_name for folder in sources) or
                        (obj and os.path.realpath(obj) == binary)):
                    continue
                totals[function] = totals.get(function, 0) + count
                ours += count
            per_pass.append(ours)
        counted = frames - skipped
        top = sorted(totals.items(), key=lambda item: item[1], reverse=True)[:5]

        def short(name):
            name = name.replace("(anonymous namespace)::", "")
            name = re.sub(r"\(.*", "", name)
            return name.replace("game::detail::", "").replace("game::", "")

        top_text = ", ".join(f"{short(name)} {count / counted:.0f}" for name, count in top)
        mean = sum(per_pass) / counted
        # Every pass does the same work, so its count is the same frame after frame.
        repeatable = max(per_pass) - min(per_pass) <= 0.01 * mean
        self.add(8, f"library + demo instructions per frame (callgrind, headless, main thread, "
                 f"frames {skipped + 1}–{frames}, driver excluded)",
                 f"{mean:.0f} Ir/frame (frames {min(per_pass)}–{max(per_pass)})",
                 "a repeatable figure (frames within 1 %)", repeatable,
                 "top five (Ir/frame): " + top_text)

    def allocation_row(self):
        counter = os.path.join(self.build_dir, "bench", "libbench_alloc_counter.so")
        counts = {}
        for frames in (100, 1100):
            out = os.path.join(self.work, f"allocs.{frames}")
            self.demo(self.full_dir, frames, LIGHTING_DEMO_HEADLESS=1, LD_PRELOAD=counter,
                      ALLOC_COUNTER_OUT=out)
            with open(out, encoding="utf-8") as f:
                counts[frames] = [int(x) for x in f.read().split()]
        new_calls = counts[1100][0] - counts[100][0]
        malloc_calls = counts[1100][1] - counts[100][1]
        # File access in the loop, the same way: file-class system calls of both runs.
        file_calls = {}
        for frames in (100, 1100):
            trace = os.path.join(self.work, f"files.{frames}")
            # The main thread only (no -f): the demo and the library run there.
            self.demo(self.full_dir, frames, wrapper=("strace", "-c", "-U", "calls,name", "-e",
                                                      "trace=%file,%desc", "-o", trace),
                      LIGHTING_DEMO_HEADLESS=1)
            total = 0
            with open(trace, encoding="utf-8", errors="replace") as f:
                for line in f:
                    fields = line.split()
                    if len(fields) == 2 and fields[0].isdigit() and fields[1] != "total":
                        if fields[1] in ("openat", "open", "creat", "read", "write", "pread64",
                                         "pwrite64", "newfstatat", "stat", "lseek", "unlink"):
                            total += int(fields[0])
            file_calls[frames] = total
        file_delta = file_calls[1100] - file_calls[100]
        counted = counts[100][0] > 0  # the counter saw start-up's allocations: it works
        self.add(9, "heap allocations in 1000 frames of the loop (main thread: C++ new, and "
                 "malloc family called from the executable)", f"{new_calls + malloc_calls}", "0",
                 counted and new_calls + malloc_calls == 0,
                 f"new {new_calls}, malloc family {malloc_calls} (start-up alone: "
                 f"{counts[100][0]} new, {counts[100][1]} malloc); file system calls in the same "
                 f"1000 frames (open, read, write, stat, seek; main thread): {file_delta}")

    def table(self):
        lines = ["| # | what | figure: median (min–max) | goal | | notes |",
                 "|---|---|---|---|---|---|"]
        for number, what, figure, goal, status, note in sorted(self.rows, key=lambda r: r[0]):
            lines.append(f"| {number} | {what} | {figure} | {goal} | {status} | {note} |")
        return "\n".join(lines)


def image_size(path):
    """Width and height from a PNG's IHDR or a JPEG's start-of-frame marker."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return struct.unpack(">II", data[16:24])
    at = 2
    while at + 9 < len(data):
        if data[at] != 0xFF:
            at += 1
            continue
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise RuntimeError(f"no image size in {path}")


def model_textures(gltf):
    """Image indices the library decodes: each material's base colour, normal, metallic-roughness
    and occlusion maps."""
    sources = []
    for material in gltf.get("materials", []):
        pbr = material.get("pbrMetallicRoughness", {})
        refs = [pbr.get("baseColorTexture"), material.get("normalTexture"),
                pbr.get("metallicRoughnessTexture"), material.get("occlusionTexture")]
        for ref in refs:
            if ref is not None:
                source = gltf["textures"][ref["index"]]["source"]
                if source not in sources:
                    sources.append(source)
    return sources


def model_image_files(path):
    with open(path, encoding="utf-8") as f:
        gltf = json.load(f)
    return [gltf["images"][source]["uri"] for source in model_textures(gltf)]


def model_final_bytes(path):
    """The bytes the library keeps of a model: 80-byte vertices, 32-bit indices, RGBA8 textures
    with their whole mip chains (counted from the file, as the loader keeps them)."""
    with open(path, encoding="utf-8") as f:
        gltf = json.load(f)
    vertex_bytes, index_bytes = 80, 4  # sizeof(Vertex) in loaders/shader_interface.h
    total = 0
    for mesh in gltf["meshes"]:
        for primitive in mesh["primitives"]:
            vertices = gltf["accessors"][primitive["attributes"]["POSITION"]]["count"]
            indices = gltf["accessors"][primitive["indices"]]["count"] \
                if "indices" in primitive else vertices
            total += vertices * vertex_bytes + indices * index_bytes
    folder = os.path.dirname(path)
    for uri in model_image_files(path):
        width, height = image_size(os.path.join(folder, uri))
        while True:
            total += width * height * 4
            if width == 1 and height == 1:
                break
            width, height = max(1, width // 2), max(1, height // 2)
    return total


def callgrind_self_costs(path):
    """Each function's own (exclusive) instructions in one callgrind output file, keyed by
    (object, source file, function), and the file's total. Read directly rather than through callgrind_annotate, which
    takes the cost line of a call still in progress at a dump ("calls=0": main's, for one) for
    its caller's own cost."""
    names = {"ob": {}, "fl": {}, "fn": {}}  # each kind of name has its own compression table
    kinds = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl",
             "cfl": "fl", "fn": "fn", "cfn": "fn"}

    def name(kind, value):
        # Compressed names: "(id) name" defines id, "(id)" alone refers back to it.
        match = re.match(r"\((\d+)\)\s*(.*)", value)
        if not match:
            return value
        if match.group(2):
            names[kind][match.group(1)] = match.group(2)
        return names[kind].get(match.group(1), "")

    costs = {}
    total = None
    obj = file_name = function = ""
    call_cost_next = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line[0].isdigit() or line[0] in "+-*":
                if call_cost_next:  # the inclusive cost of the call named on the line before
                    call_cost_next = False
                    continue
                fields = line.split()
                if len(fields) >= 2 and fields[1].isdigit():
                    key = (obj, file_name, function)
                    costs[key] = costs.get(key, 0) + int(fields[1])
                continue
            if line.startswith(("summary:", "totals:")):
                total = int(line.split(":", 1)[1].split()[0])
                continue
            key, _, value = line.partition("=")
            if key == "calls":
                call_cost_next = True
            elif key in kinds:
                named = name(kinds[key], value)
                if key == "ob":
                    obj = named
                elif key in ("fl", "fi", "fe"):
                    file_name = named
                elif key == "fn":
                    function = named
    return costs, total


def cpu_list_members(text):
    """The cores of a taskset list such as 4-7 or 0,2,5-6."""
    cores = set()
    for item in text.split(","):
        match = re.fullmatch(r"\s*(\d+)(?:-(\d+))?\s*", item)
        first = int(match.group(1)) if match else 0
        last = int(match.group(2) or first) if match else -1
        if last < first:
            raise ValueError(f"--cpu-list {text!r}: {item.strip()!r} is not a core or a range")
        cores.update(range(first, last + 1))
    return sorted(cores)


def lavapipe_threads(bench):
    """The rasterizer threads of a running headless demo (lavapipe names them llvmpipe-N)."""
    configured = bench.base_env.get("LP_NUM_THREADS")
    proc = subprocess.Popen(bench.pinned([os.path.join(bench.full_dir, DEMO)]), cwd=bench.full_dir,
                            env=bench.env(LIGHTING_DEMO_HEADLESS=1, LIGHTING_DEMO_FRAMES=400),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = 0
    while proc.poll() is None:
        try:
            names = []
            for task in os.listdir(f"/proc/{proc.pid}/task"):
                with open(f"/proc/{proc.pid}/task/{task}/comm", encoding="utf-8") as f:
                    names.append(f.read().strip())
            seen = max(seen, sum(1 for name in names if name.startswith("llvmpipe-")))
        except OSError:
            pass
        time.sleep(0.01)
    origin = f"LP_NUM_THREADS={configured}" if configured else "LP_NUM_THREADS unset"
    return f"{seen} ({origin})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "results.md"))
    parser.add_argument("--quick", action="store_true", help="shorter runs, for a smoke test")
    parser.add_argument("--rows", default="1,3,10,11,4,6,8,9,13,18,20",
                        help="row groups to run (1 also gives 2, 5 and 7; 18 gives 18.1-18.4; "
                             "20, raylib, gives 20-23)")
    parser.add_argument("--cpus", type=int, default=0,
                        help="pin every run to the first N cores with N lavapipe threads "
                             "(to see what a smaller machine would take)")
    parser.add_argument("--cpu-list", default="",
                        help="as --cpus, but pinned to the given cores (taskset's list, e.g. 4-7 "
                             "or 2,5-6), for a machine shared with other pinned runs")
    args = parser.parse_args()
    if args.cpu_list:
        args.cpus = len(cpu_list_members(args.cpu_list))
    started = time.monotonic()
    load_before = os.getloadavg()[0]
    bench = Bench(os.path.abspath(args.build_dir), args.pairs, args.quick, args.cpus,
                  args.cpu_list)
    wanted = set(args.rows.split(","))
    try:
        threads = lavapipe_threads(bench)
        steps = (("1", bench.frame_rows), ("3", bench.headless_row), ("10", bench.present_path_row),
                 ("11", bench.load_rows), ("4", bench.startup_row),
                 ("6", bench.pacing_row), ("8", bench.callgrind_row), ("9", bench.allocation_row),
                 ("13", lambda: shading_row(bench)),
                 ("18", lambda: animation_rows.rows(bench.build_dir, bench.pairs, bench.add)),
                 ("20", lambda: raylib_rows.raylib_rows(bench, measure, fmt)))
        for key, step in steps:
            if key in wanted:
                print(f"bench: row group {key} ...", file=sys.stderr, flush=True)
                step()
    finally:
        bench.close()
    cores = os.cpu_count()
    machine = f"{cores} cores" + (f", runs pinned to {args.cpus}" if args.cpus else "") + \
        (f" (cores {args.cpu_list})" if args.cpu_list else "")
    header = (f"# Benchmark results\n\nRun {datetime.date.today().isoformat()} on {machine}, "
              f"lavapipe rasterizer threads {threads}, {args.pairs} interleaved pairs per ratio"
              f"{' (quick run)' if args.quick else ''}, {time.monotonic() - started:.0f} s in all"
              f"{f'; waited {bench.lock_waits} times for a test run to free the window lock' if bench.lock_waits else ''}"
              f".\nLoad average {load_before:.1f} at the start and {os.getloadavg()[0]:.1f} at the "
              "end: the machine is shared, and single runs vary by up to a factor of three.\n"
              "Every figure is a ratio of runs made side by side; the notes say how each row "
              "is measured (bench/README.md) and, where a goal is missed, why.\n\n")
    text = header + bench.table() + "\n"
    print(text)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
