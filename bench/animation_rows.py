"""Issue 18's rows: an animated skinned model playing against the same model at rest (frames per
second, with all the machine's cores and with two), BrainStem's frame time and its posing's
share, and the allocations and file opens of 1000 playing frames. Each figure comes from
bench_animation_probe (bench/animation_probe.cpp), which alternates blocks of rest and playing
frames in one headless run, so both halves of every ratio see the same machine.

Run alone: animation_rows.py BUILD_DIR [--runs N] [--models DIR]; run_bench.py calls rows().
"""

import argparse
import os
import statistics
import subprocess
import sys

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
SHARED_MODELS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared",
                             "corpus", "models")


def probe(build_dir, model, cores, blocks=10, frames=50):
    """One probe run: (rest fps, playing fps, ratio, posing ms/frame, posing share, allocations,
    file opens)."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("LIGHTING_DEMO_", "VK_INSTANCE_LAYERS", "VK_LOADER_LAYERS"))}
    env.update(LIGHTING_DEMO_HEADLESS="1", VK_DRIVER_FILES=LAVAPIPE_ICD)
    argv = [os.path.join(build_dir, "bench", "bench_animation_probe"), model, str(blocks),
            str(frames)]
    if cores:
        env["LP_NUM_THREADS"] = str(cores)
        argv = ["taskset", "-c", f"0-{cores - 1}"] + argv
    out = subprocess.run(argv, env=env, capture_output=True, text=True, check=True,
                         cwd=os.path.dirname(model), timeout=900)
    fields = out.stdout.split()
    return [float(x) for x in fields[:5]] + [int(x) for x in fields[5:7]]


def model_path(models, name):
    return os.path.abspath(os.path.join(models, name, "glTF", name + ".gltf"))


def rows(build_dir, runs, add, models=SHARED_MODELS):
    """Adds the rows through add(number, what, figure, goal, met, note)."""
    cesium = model_path(models, "CesiumMan")
    brain = model_path(models, "BrainStem")
    for cores, number in ((0, 18.1), (2, 18.2)):
        results = [probe(build_dir, cesium, cores) for _ in range(runs)]
        ratios = sorted(r[2] for r in results)
        median = statistics.median(ratios)
        where = f"{os.cpu_count()} cores" if not cores else f"{cores} cores"
        add(number, f"CesiumMan playing against at rest, frames per second ({where})",
            f"{median:.3f} ({ratios[0]:.3f}–{ratios[-1]:.3f})", "≥ 0.9", median >= 0.9,
            f"rest {statistics.median(r[0] for r in results):.0f} fps, playing "
            f"{statistics.median(r[1] for r in results):.0f} fps; posing "
            f"{statistics.median(r[3] for r in results):.3f} ms a frame (CPU, 19 joints, "
            "3273 vertices)")
    results = [probe(build_dir, brain, 0) for _ in range(runs)]
    frame_ms = statistics.median(1000.0 / r[1] for r in results)
    share = statistics.median(r[4] for r in results)
    add(18.3, "BrainStem playing: frame time, and the posing's share of it",
        f"{frame_ms:.1f} ms, {share * 100:.0f} %", "measured", True,
        f"posing {statistics.median(r[3] for r in results):.2f} ms a frame on one thread; at "
        f"rest {statistics.median(1000.0 / r[0] for r in results):.1f} ms a frame")
    counts = probe(build_dir, cesium, 0, blocks=10, frames=100)  # 1000 playing frames
    add(18.4, "heap allocations and file opens in 1000 frames of a playing model (and 1000 at "
        "rest)", f"{counts[5]} and {counts[6]}", "0 and 0", counts[5] == 0 and counts[6] == 0,
        "operator new of the whole process and open/open64/openat, counted by the probe")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--models", default=SHARED_MODELS)
    args = parser.parse_args()
    table = []
    rows(os.path.abspath(args.build_dir), args.runs,
         lambda *row: table.append(row), args.models)
    for number, what, figure, goal, met, note in table:
        print(f"| {number} | {what} | {figure} | {goal} | {'met' if met else 'MISSED'} | {note} |")


if __name__ == "__main__":
    sys.exit(main())
