#!/usr/bin/env python3
"""Row 13: the library's own shading (glTF's metallic-roughness model) against the classic
shading it replaced, frame time on lavapipe, headless, on the corpus models.

Each run of bench_shading_cost draws one model in alternating blocks of frames with either pixel
shader and prints the median block-time ratio (bench/shading_cost.cpp); a model's figure is the
median over the runs, the row's the median over the models. Used by run_bench.py (row group 13),
or alone:

    shading_row.py BUILD_DIR [--runs N] [--cpus N]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = ("BoxTextured/glTF/BoxTextured.gltf", "Duck/glTF/Duck.gltf",
          "NormalTangentTest/glTF/NormalTangentTest.gltf",
          "ClearCoatTest-gltf/ClearCoatTest.gltf")
GOAL = 1.25


def measure(build_dir, runs, env, pinned=lambda argv: argv, frames=60, blocks=6):
    """{model: [ratio, ...]} and {model: [(pbr ms, classic ms), ...]}, one entry a run."""
    program = os.path.join(build_dir, "bench", "bench_shading_cost")
    shader = os.path.join(build_dir, "bench", "classic_mesh_ps.spv")
    corpus = os.path.join(HERE, "..", "tests", "corpus", "models")
    ratios, times = {}, {}
    work = os.path.join(build_dir, "bench")
    for _ in range(runs):
        for model in MODELS:
            out = subprocess.run(pinned([program, shader, str(frames), str(blocks),
                                         os.path.join(corpus, model)]),
                                 cwd=work, env=env, capture_output=True, text=True, check=True)
            match = re.search(r"ratio ([\d.]+) pbr_ms ([\d.]+) classic_ms ([\d.]+)", out.stdout)
            if not match:
                raise RuntimeError(f"bench_shading_cost {model}: {out.stdout} {out.stderr}")
            name = model.split("/")[0]
            ratios.setdefault(name, []).append(float(match.group(1)))
            times.setdefault(name, []).append((float(match.group(2)), float(match.group(3))))
    return ratios, times


def row(ratios, times):
    """(what, figure, goal, met, note) for the table."""
    medians = {name: statistics.median(values) for name, values in ratios.items()}
    overall = statistics.median(medians.values())
    everything = [v for values in ratios.values() for v in values]
    figure = f"{overall:.2f} ({min(everything):.2f}–{max(everything):.2f})"
    def ms(name, which):
        return statistics.median(t[which] for t in times[name])

    note = ", ".join(f"{name} {medians[name]:.2f} ({ms(name, 0):.1f} / {ms(name, 1):.1f} ms)"
                     for name in medians)
    return ("library's own pair, metallic-roughness shading / the classic shading it replaced "
            "(frame time, headless, 3 lights, corpus models)", figure, f"≤ {GOAL}",
            overall <= GOAL, "per model, PBR / classic ms a frame: " + note)


def shading_row(bench):
    """The row for run_bench.py's Bench."""
    env = bench.env(LIGHTING_DEMO_HEADLESS=1)
    ratios, times = measure(bench.build_dir, max(1, bench.pairs), env, bench.pinned,
                            frames=30 if bench.quick else 60)
    what, figure, goal, met, note = row(ratios, times)
    bench.add(13, what, figure, goal, met, note)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cpus", type=int, default=0,
                        help="pinned to the first N cores with N lavapipe threads")
    args = parser.parse_args()
    env = dict(os.environ, VK_DRIVER_FILES=LAVAPIPE_ICD, LIGHTING_DEMO_HEADLESS="1")
    for key in ("VK_INSTANCE_LAYERS", "VK_LOADER_LAYERS"):
        env.pop(key, None)
    pinned = lambda argv: argv  # noqa: E731
    if args.cpus:
        env["LP_NUM_THREADS"] = str(args.cpus)
        pinned = lambda argv: ["taskset", "-c", f"0-{args.cpus - 1}"] + argv  # noqa: E731
    ratios, times = measure(os.path.abspath(args.build_dir), args.runs, env, pinned)
    what, figure, goal, met, note = row(ratios, times)
    print(f"| 13 | {what} | {figure} | {goal} | {'met' if met else 'MISSED'} | {note} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
