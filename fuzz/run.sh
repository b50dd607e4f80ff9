#!/bin/sh
# fuzz/run.sh [SECONDS]: builds the loader fuzzers and the stage interface fuzzer with clang in
# build-fuzz/ and runs each for SECONDS (default 60), seeded from tests/corpus/ (the stage
# interface one from the demo's shader pair). Exits non-zero on any finding; each crashing
# input is copied to tests/corpus/regressions/<target>/ so that it becomes a regression case.
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
corpus=$root/tests/corpus

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

# Seeds: our own corpus by kind. The working corpora grow between runs; the seeds never change.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/shader_guard" "$seeds/model_loader" "$seeds/image_decode" "$build/model_folder" \
  "$seeds/stage_interface"
find "$corpus" -name '*.spv' -exec cp {} "$seeds/shader_guard/" \;
# The stage interface fuzzer starts from the demo's pair (vertex module, then pixel module).
cp "$build/demo_pair.spvpair" "$seeds/stage_interface/"
find "$corpus" \( -name '*.gltf' -o -name '*.glb' \) -exec cp {} "$seeds/model_loader/" \;
find "$corpus" \( -name '*.png' -o -name '*.jpg' -o -name '*.webp' \) -exec cp {} "$seeds/image_decode/" \;
# The model fuzzer resolves buffer and image URIs in one flat folder of the corpus's files.
find "$corpus" \( -name '*.bin' -o -name '*.png' -o -name '*.jpg' -o -name '*.webp' \) \
  -exec cp {} "$build/model_folder/" \;

# The loader logs texture fallbacks to Log.txt in the working directory; nothing to keep here.
work=$build/work
mkdir -p "$work"
ln -sf /dev/null "$work/Log.txt"

failed=0
# The stage interface fuzzer drives a real device: lavapipe unless the caller chose a driver, and
# always the validation layer (the target refuses to run without it). Leak checking is off for it
# alone: the driver and the layer keep allocations past the end of the process, and the guard's
# own leaks are the shader_guard target's to find.
if [ -z "${VK_DRIVER_FILES:-}" ] && [ -f /usr/share/vulkan/icd.d/lvp_icd.x86_64.json ]; then
  export VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
fi

for target in shader_guard model_loader image_decode stage_interface; do
  live=$build/corpus/$target
  artifacts=$build/artifacts/$target
  regressions=$corpus/regressions/$target
  mkdir -p "$live" "$artifacts" "$regressions"
  dictionary=""
  [ "$target" = model_loader ] && dictionary="-dict=$root/fuzz/gltf.dict"
  leaks=1
  [ "$target" = stage_interface ] && leaks=0
  echo "== fuzz_$target for ${seconds}s"
  if ! (cd "$work" && FUZZ_MODEL_FOLDER="$build/model_folder" \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=$leaks" "$build/fuzz_$target" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 $dictionary \
      "$live" "$seeds/$target" "$regressions" 2>"$build/fuzz_$target.log"); then
    failed=1
    tail -n 40 "$build/fuzz_$target.log"
    for artifact in "$artifacts"/*; do
      [ -f "$artifact" ] && cp "$artifact" "$regressions/"
    done
    echo "fuzz_$target: finding kept in $regressions"
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|fuzz_stage_interface:' \
      "$build/fuzz_$target.log" || true
  fi
done
exit $failed
