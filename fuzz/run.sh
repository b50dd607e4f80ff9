#!/bin/sh
# fuzz/run.sh [SECONDS]: builds the loader fuzzers with clang in build-fuzz/ and runs each for
# SECONDS (default 60), seeded from tests/corpus/. Exits non-zero on any finding; each crashing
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
mkdir -p "$seeds/shader_guard" "$seeds/model_loader" "$seeds/image_decode" "$build/model_folder"
find "$corpus" -name '*.spv' -exec cp {} "$seeds/shader_guard/" \;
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
for target in shader_guard model_loader image_decode; do
  live=$build/corpus/$target
  artifacts=$build/artifacts/$target
  regressions=$corpus/regressions/$target
  mkdir -p "$live" "$artifacts" "$regressions"
  dictionary=""
  [ "$target" = model_loader ] && dictionary="-dict=$root/fuzz/gltf.dict"
  echo "== fuzz_$target for ${seconds}s"
  if ! (cd "$work" && FUZZ_MODEL_FOLDER="$build/model_folder" "$build/fuzz_$target" \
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
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/fuzz_$target.log" || true
  fi
done
exit $failed
