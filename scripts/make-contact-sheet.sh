#!/usr/bin/env bash
# Makes the contact sheet docs/models.png: every sample model of the shared corpus as model-viewer
# shows it (headless, from about where the screenshot was taken; an animated model at the middle
# of its first animation), each beside the screenshot its folder carries (a conforming viewer's
# picture of it; of an animated GIF, its middle frame). A model the viewer refuses gets a tile with the
# reason it printed.
#
#   scripts/make-contact-sheet.sh [VIEWER [MODELS_DIR [OUTPUT]]]
#
# Defaults: build/run/model-viewer (make run or cmake --build --preset default builds it),
# ../shared/corpus/models beside the checkout, docs/models.png. Needs ImageMagick (montage and
# convert). Renders on Mesa's CPU driver unless VK_DRIVER_FILES says otherwise.
set -euo pipefail

cd "$(dirname "$0")/.."
readonly ROOT="$(pwd)"
readonly VIEWER="$(realpath -m "${1:-build/run/model-viewer}")"
readonly MODELS="$(realpath -m "${2:-../shared/corpus/models}")"
readonly OUTPUT="$(realpath -m "${3:-docs/models.png}")"
readonly TILE=240x180
readonly BACKGROUND='#202124'

for tool in montage convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "make-contact-sheet: needs ImageMagick's $tool (sudo apt-get install imagemagick)" >&2
    exit 1
  fi
done
if [[ ! -x "$VIEWER" ]]; then
  echo "make-contact-sheet: no viewer at $VIEWER; build it first (cmake --preset default && cmake --build --preset default)" >&2
  exit 1
fi
if [[ ! -d "$MODELS" ]]; then
  echo "make-contact-sheet: no models folder at $MODELS" >&2
  exit 1
fi
readonly LAVAPIPE=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
if [[ -z "${VK_DRIVER_FILES:-}" && -f "$LAVAPIPE" ]]; then
  export VK_DRIVER_FILES="$LAVAPIPE"
fi

work="$(mktemp -d /tmp/contact-sheet-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# A grey tile carrying a few lines of text, for a refusal or a missing screenshot.
text_tile() {
  convert -size "$TILE" -background '#3c3f44' -fill '#e8e8e8' -gravity center \
    -font DejaVu-Sans -pointsize 12 caption:"$1" "$2"
}

# Where the viewer looks from (yaw and pitch in radians), for the models whose screenshot is not a
# view along -z: the boxes are shown from above and to one side, the horizontal plane from above,
# RiggedSimple from its side.
view_of() {
  case "$1" in
    Box | Box-embedded | BoxTextured | BoxTexturedNonPowerOfTwo | BoxVertexColors | Cube-gltf | \
      MultiUVTest | BoxAnimated | AnimatedCube | AnimatedMorphCube)
      echo "--yaw 0.6 --pitch 0.45" ;;
    TwoSidedPlane) echo "--yaw 0 --pitch 0.7" ;;
    RiggedSimple) echo "--yaw -1.57 --pitch 0" ;;  # it bends in glTF's yz plane
    *) echo "--yaw 0 --pitch 0" ;;
  esac
}

# One model file a row entry: its capture (or refusal) and the folder's screenshot.
tiles=()
entry=0
add_model() {
  local file="$1" screenshot="$2" title="$3"
  local view
  read -r -a view <<<"$(view_of "${title%%/*}")"
  entry=$((entry + 1))
  local run="$work/run-$entry"
  mkdir -p "$run"
  local status=0
  (cd "$run" && LIGHTING_DEMO_HEADLESS=1 LIGHTING_DEMO_FRAMES=1 LIGHTING_DEMO_CAPTURE="$run" \
    "$VIEWER" "${view[@]}" --time 50% "$file" >/dev/null 2>"$run/stderr.txt") || status=$?
  local capture="$run/frame-0001.png"
  if [[ $status -ne 0 || ! -f "$capture" ]]; then
    capture="$run/refused.png"
    text_tile "exit $status: $(head -c 300 "$run/stderr.txt" | sed "s|$MODELS/||g")" "$capture"
  fi
  echo "$title: exit $status"
  if [[ -z "$screenshot" ]]; then
    screenshot="$run/no-screenshot.png"
    text_tile "no screenshot in the folder" "$screenshot"
  fi
  tiles+=(-label "$title" "$capture" -label "screenshot" "$screenshot")
}

for folder in "$MODELS"/*/; do
  folder="${folder%/}"
  name="$(basename "$folder")"
  screenshot=""
  for candidate in "$folder"/screenshot/screenshot.png "$folder"/screenshot/screenshot.jpg \
    "$folder"/screenshot/screenshot.gif; do
    if [[ -f "$candidate" ]]; then
      screenshot="$candidate"
      break
    fi
  done
  # An animated screenshot: its middle frame, as the viewer shows the animation's middle.
  if [[ "$screenshot" == *.gif ]]; then
    mkdir -p "$work/gif-$name"
    convert "$screenshot" -coalesce "$work/gif-$name/frame-%04d.png"
    frames=("$work/gif-$name"/frame-*.png)
    screenshot="${frames[$((${#frames[@]} / 2))]}"
  fi
  # Variants in subfolders (glTF, glTF-Binary, glTF-Draco, ...), or the model in the folder itself.
  # The plain glTF variant leads its model's entries.
  found=0
  variants=()
  [[ -d "$folder/glTF" ]] && variants+=("$folder/glTF/")
  for variant in "$folder"/glTF-*/; do
    [[ -d "$variant" ]] && variants+=("$variant")
  done
  for variant in "${variants[@]}"; do
    for file in "$variant"*.gltf "$variant"*.glb; do
      [[ -f "$file" ]] || continue
      add_model "$file" "$screenshot" "$name/$(basename "$variant")"
      found=1
    done
  done
  if [[ $found -eq 0 ]]; then
    for file in "$folder"/*.gltf "$folder"/*.glb; do
      [[ -f "$file" ]] || continue
      add_model "$file" "$screenshot" "$name"
    done
  fi
done

mkdir -p "$(dirname "$OUTPUT")"
# Three models a row, each as viewer | screenshot.
montage "${tiles[@]}" -tile 6x -geometry "$TILE>+4+4" -background "$BACKGROUND" \
  -fill '#e8e8e8' -font DejaVu-Sans -pointsize 12 -depth 8 "$OUTPUT"
echo "make-contact-sheet: wrote ${OUTPUT#"$ROOT"/} ($entry models)"
