"""Rows 20-23 of the benchmarks: the demo against raylib drawing the demo's scene.

raylib is built here, at bench time, from ../shared/peers/ (its source is unpacked into the bench
build folder, never into the tree), with bench/raylib_scene/ (its CMake project: raylib static,
PLATFORM=Desktop, GLFW on X11, OpenGL on Mesa's llvmpipe) and run beside the demo in the same
interleaved pairs as the vkcube rows: frames a second, peak memory, the time to the first frame,
and first a check that it draws the demo's frames (within 1 % RMSE, ImageMagick's compare)."""

import os
import shutil
import statistics
import subprocess
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "shared", "peers")
RAYLIB_TARBALL = "raylib-6.1-dev-abe23bf.tar.gz"
CHECKED_FRAMES = (1, 79, 157, 236, 314)
RMSE_GOAL = 0.01
SCENE_FILES = ("normal_box.gltf", "normal_box.bin", "normal_box_basecolor.png",
               "normal_box_normal.png")
# Runs a program and writes its peak resident set (KiB) to the file named first. A child's
# ru_maxrss starts from the high-water mark of the memory it was spawned from (exec keeps it), so
# a program spawned by this runner, whose own memory grows over the rows (the load rows read the
# large images), could report the runner's peak instead of its own; spawned from this small fresh
# interpreter it reports its own.
PEAK_LAUNCHER = """
import os, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status) & 255)
"""


def tarball_path():
    """The peer's tarball: ../shared/peers beside the worktrees, or RAYLIB_TARBALL_DIR."""
    folder = os.environ.get("RAYLIB_TARBALL_DIR", PEERS)
    path = os.path.join(folder, RAYLIB_TARBALL)
    if not os.path.exists(path):
        raise RuntimeError(f"raylib's source {path} is missing (set RAYLIB_TARBALL_DIR)")
    return path


def build_raylib_scene(build_dir):
    """Unpacks raylib into BUILD_DIR/raylib-src (once per tarball) and builds bench/raylib_scene
    into BUILD_DIR/raylib-scene; returns the folder with the program and its shaders."""
    tarball = tarball_path()
    source = os.path.join(build_dir, "raylib-src")
    stamp = os.path.join(source, ".unpacked-from")
    if not os.path.exists(stamp) or open(stamp, encoding="utf-8").read() != RAYLIB_TARBALL:
        shutil.rmtree(source, ignore_errors=True)
        unpack = os.path.join(build_dir, "raylib-unpack")
        shutil.rmtree(unpack, ignore_errors=True)
        with tarfile.open(tarball) as archive:
            archive.extractall(unpack, filter="data")
        (top,) = os.listdir(unpack)  # the archive holds one folder
        os.rename(os.path.join(unpack, top), source)
        os.rmdir(unpack)
        with open(stamp, "w", encoding="utf-8") as f:
            f.write(RAYLIB_TARBALL)
    binary = os.path.join(build_dir, "raylib-scene")
    subprocess.run(["cmake", "-S", os.path.join(HERE, "raylib_scene"), "-B", binary, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", f"-DRAYLIB_SOURCE_DIR={source}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", binary, "-j", str(os.cpu_count() or 4)], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(binary, "run")


def rmse(a, b):
    """ImageMagick's normalised RMSE of two images (0 to 1)."""
    done = subprocess.run(["compare", "-metric", "RMSE", a, b, "null:"], capture_output=True,
                          text=True)
    if done.returncode not in (0, 1):  # 1: the images differ, which is the usual answer
        raise RuntimeError(f"compare {a} {b}: {done.stderr.strip()}")
    return float(done.stderr.split("(")[1].split(")")[0])


class RaylibRows:
    def __init__(self, bench, measure, fmt):
        self.bench = bench
        self.measure = measure  # the runner's own, so both sides are timed alike
        self.fmt = fmt
        self.folder = os.path.join(bench.work, "raylib")
        shutil.copytree(build_raylib_scene(bench.build_dir), self.folder)
        for name in SCENE_FILES:
            shutil.copy(os.path.join(bench.run_dir, name), self.folder)

    def run(self, frames, wrapper=(), **extra):
        bench = self.bench
        program = list(wrapper) + [os.path.join(self.folder, "raylib_scene")]
        run = self.measure(bench.pinned(program), self.folder,
                           bench.env(RAYLIB_SCENE_FRAMES=frames, **extra))
        if run.status != 0:
            raise RuntimeError(f"raylib_scene exited with {run.status}")
        return run

    def peak_kib(self, run_one):
        """The peak resident set of one run, taken through PEAK_LAUNCHER (run_one gets the
        wrapper to put before the program)."""
        out = os.path.join(self.bench.work, "peak-rss.txt")
        run_one((sys.executable, "-S", "-c", PEAK_LAUNCHER, out))
        with open(out, encoding="utf-8") as f:
            return int(f.read())

    def check_frames(self):
        """Row 20: each of raylib's frames within 1 % RMSE of the demo's capture of the same frame,
        and nearer it than to any other checked frame (so the check can tell frames apart)."""
        bench = self.bench
        demo_dir = os.path.join(bench.work, "capture-demo")
        raylib_dir = os.path.join(bench.work, "capture-raylib")
        for folder in (demo_dir, raylib_dir):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        listed = ",".join(str(frame) for frame in CHECKED_FRAMES)
        last = max(CHECKED_FRAMES)
        bench.demo(bench.full_dir, last, LIGHTING_DEMO_PRESENT_MODE="immediate",
                   LIGHTING_DEMO_CAPTURE=demo_dir, LIGHTING_DEMO_CAPTURE_FRAMES=listed)
        self.run(last, RAYLIB_SCENE_CAPTURE=raylib_dir, RAYLIB_SCENE_CAPTURE_FRAMES=listed)
        same, nearest_other = [], []
        for frame in CHECKED_FRAMES:
            ours = os.path.join(raylib_dir, f"frame-{frame:04d}.png")
            same.append(rmse(os.path.join(demo_dir, f"frame-{frame:04d}.png"), ours))
            nearest_other.append(min(rmse(os.path.join(demo_dir, f"frame-{other:04d}.png"), ours)
                                     for other in CHECKED_FRAMES if other != frame))
        met = max(same) < RMSE_GOAL and all(s < o for s, o in zip(same, nearest_other))
        bench.add(20, "raylib draws the demo's scene: RMSE of its frames "
                  f"{', '.join(str(f) for f in CHECKED_FRAMES)} against the demo's captures",
                  ", ".join(f"{100 * value:.2f} %" for value in same), "each < 1 %", met,
                  "the same frame against the nearest other checked frame: "
                  f"{100 * min(nearest_other):.1f} % at least")

    def frame_rows(self):
        """Rows 21 and 23: frames a second (windowed, 2000 - 30 frames), then the peak memory of
        runs as long, demo against raylib, interleaved."""
        bench = self.bench
        long, short = bench.long_frames, bench.short_frames
        frames = long - short
        windowed = dict(LIGHTING_DEMO_PRESENT_MODE="immediate")
        fps_ratio, rss_ratio, cpu_ratio, demo_rate, raylib_rate = [], [], [], [], []
        last = None
        for _ in range(bench.pairs):
            demo_long = bench.demo(bench.full_dir, long, **windowed)
            raylib_long = self.run(long)
            demo_short = bench.demo(bench.full_dir, short, **windowed)
            raylib_short = self.run(short)
            demo_fps = frames / (demo_long.wall - demo_short.wall)
            raylib_fps = frames / (raylib_long.wall - raylib_short.wall)
            demo_rate.append(demo_fps)
            raylib_rate.append(raylib_fps)
            fps_ratio.append(demo_fps / raylib_fps)
            cpu_ratio.append((demo_long.cpu - demo_short.cpu) / (raylib_long.cpu - raylib_short.cpu))
        for _ in range(bench.pairs):
            demo_kib = self.peak_kib(lambda wrapper: bench.demo(bench.full_dir, long, wrapper,
                                                                **windowed))
            raylib_kib = self.peak_kib(lambda wrapper: self.run(long, wrapper))
            rss_ratio.append(demo_kib / raylib_kib)
            last = (demo_kib, raylib_kib)
        fmt = self.fmt
        bench.add(21, f"full frame fps / raylib's (windowed, {long} − {short} frames)",
                  fmt(fps_ratio), "≥ 1.0", statistics.median(fps_ratio) >= 1.0,
                  f"frames a second: demo {statistics.median(demo_rate):.0f}, raylib "
                  f"{statistics.median(raylib_rate):.0f}; CPU per frame demo / raylib "
                  f"{fmt(cpu_ratio)}")
        bench.add(23, f"peak resident memory / raylib's ({long}-frame runs)", fmt(rss_ratio),
                  "≤ 1.0", statistics.median(rss_ratio) <= 1.0,
                  f"demo {last[0] / 1024:.1f} MiB, raylib {last[1] / 1024:.1f} MiB (last pair)")

    def startup_rows(self):
        """Row 22: launch to the first frame handed to the X server, demo (the present shim, as in
        row 4) against raylib (its first buffer swap returned, written by the program itself:
        GLFW reaches glXSwapBuffers through dlsym, past any preloaded shim). Warm: one shared Mesa
        cache, filled first; cold: a fresh one for every run."""
        bench = self.bench
        windowed = dict(LIGHTING_DEMO_PRESENT_MODE="immediate")
        clock = os.path.join(bench.build_dir, "bench", "libbench_present_clock.so")
        out = os.path.join(bench.work, "first-present-raylib.txt")
        fmt = self.fmt
        warm_cache = os.path.join(bench.work, "mesa-cache-warm-raylib")
        bench.demo(bench.full_dir, 1, MESA_SHADER_CACHE_DIR=warm_cache, **windowed)
        self.run(1, MESA_SHADER_CACHE_DIR=warm_cache)
        for label in ("warm", "cold"):
            ratios, demo_ms, raylib_ms = [], [], []
            for pair in range(bench.pairs):
                caches = ([warm_cache] * 2 if label == "warm" else
                          [os.path.join(bench.work, f"mesa-cache-raylib-{pair}-{who}")
                           for who in ("demo", "raylib")])
                demo = bench.first_present(lambda: bench.demo(
                    bench.full_dir, 1, MESA_SHADER_CACHE_DIR=caches[0], LD_PRELOAD=clock,
                    PRESENT_CLOCK_OUT=out, **windowed), out)
                raylib = bench.first_present(lambda: self.run(
                    1, MESA_SHADER_CACHE_DIR=caches[1], PRESENT_CLOCK_OUT=out), out)
                ratios.append(demo / raylib)
                demo_ms.append(demo)
                raylib_ms.append(raylib)
            bench.add(22, f"start-up: launch to first frame / raylib's (Mesa shader cache {label})",
                      fmt(ratios), "≤ 1.0", statistics.median(ratios) <= 1.0,
                      f"medians: demo {statistics.median(demo_ms):.0f} ms, raylib "
                      f"{statistics.median(raylib_ms):.0f} ms")


def raylib_rows(bench, measure, fmt):
    rows = RaylibRows(bench, measure, fmt)
    rows.check_frames()
    rows.frame_rows()
    rows.startup_rows()
