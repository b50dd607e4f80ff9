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
  # No display to open a window on. The headless run (a few seconds with frame capture) goes here.
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the demo needs a window." >&2
  exit 1
fi

echo "Running $RUN_DIR/lighting-demo (Escape or closing the window ends it; its log is Log.txt there)"
status=0
./lighting-demo || status=$?
echo "lighting-demo exited with status $status"
exit "$status"
