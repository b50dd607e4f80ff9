#!/usr/bin/env bash
# Runs the built demo from its run folder, where its shaders and model lie beside it.
set -euo pipefail

readonly RUN_DIR="$(cd "$(dirname "$0")/.." && pwd)/build/run"

if [[ ! -x "$RUN_DIR/lighting-demo" ]]; then
  echo "The lighting demo needs the game library, which is not complete yet:" >&2
  echo "$RUN_DIR/lighting-demo was not built." >&2
  exit 1
fi

cd "$RUN_DIR"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # No display to open a window on: run the same demo headless for a few seconds and keep some of
  # its frames as pictures.
  frames_dir="$RUN_DIR/frames"
  mkdir -p "$frames_dir"
  rm -f "$frames_dir"/frame-*.png
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the demo headless for 600 frames."
  status=0
  LIGHTING_DEMO_HEADLESS=1 LIGHTING_DEMO_FRAMES=600 LIGHTING_DEMO_CAPTURE="$frames_dir" \
    LIGHTING_DEMO_CAPTURE_FRAMES=1,79,157,236,314,600 ./lighting-demo || status=$?
  echo "lighting-demo exited with status $status; its captured frames are in $frames_dir:"
  ls "$frames_dir"
  exit "$status"
fi

echo "Running $RUN_DIR/lighting-demo (Escape or closing the window ends it; its log is Log.txt there)"
status=0
./lighting-demo || status=$?
echo "lighting-demo exited with status $status"
exit "$status"
