#!/usr/bin/env bash
# soak/soak.sh [BUILD_DIR] [FRAMES]: runs the built demo headless for FRAMES frames (default
# 100,000) with the validation layer on, unpaced as every headless run is, capturing the last
# frame and sampling the process's resident memory (VmRSS) every SOAK_SAMPLE_SECONDS (default 2)
# seconds; then soak_check judges the run against the CPU lighting reference. The run's folder
# is kept (and named) when a check fails.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ "$build" = /* ]] || build="$root/$build"
frames="${2:-100000}"
interval="${SOAK_SAMPLE_SECONDS:-2}"
run_dir="$build/run"
checker="$build/soak/soak_check"

for needed in "$run_dir/lighting-demo" "$checker"; do
  if [[ ! -x "$needed" ]]; then
    echo "soak: $needed is not built" >&2
    exit 1
  fi
done

work="$(mktemp -d /tmp/soak-XXXXXX)"
for file in "$run_dir"/*; do
  name="$(basename "$file")"
  [[ "$name" == lighting-demo || "$name" == Log.txt ]] || cp "$file" "$work/"
done
mkdir "$work/captures"
cd "$work"

now() { date +%s.%N; }
since() { awk -v now="$(now)" -v start="$1" 'BEGIN { printf "%.2f", now - start }'; }
started="$(now)"
env LIGHTING_DEMO_HEADLESS=1 LIGHTING_DEMO_FRAMES="$frames" \
  LIGHTING_DEMO_CAPTURE="$work/captures" LIGHTING_DEMO_CAPTURE_FRAMES="$frames" \
  VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation \
  VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json \
  "$run_dir/lighting-demo" >stdout.txt 2>stderr.txt &
pid=$!
echo "soak: $frames headless frames of $run_dir/lighting-demo (pid $pid) in $work"

# Until the process has exited (a zombie keeps /proc/PID but no VmRSS line).
: >rss.txt
while [[ -r "/proc/$pid/status" ]] && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; do
  rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)"
  if [[ -n "$rss" ]]; then
    echo "$(since "$started") $rss" >>rss.txt
  fi
  sleep "$interval"
done
status=0
wait "$pid" || status=$?
seconds="$(since "$started")"

if "$checker" --work="$work" --frames="$frames" --exit-status="$status" --seconds="$seconds"; then
  cd /
  rm -rf "$work"
else
  echo "soak: the run's folder is kept: $work" >&2
  exit 1
fi
