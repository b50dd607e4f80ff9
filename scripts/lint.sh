#!/usr/bin/env bash
# Checks the formatting of every project source with clang-format, then runs clang-tidy (checks
# in .clang-tidy) over the project's own .cpp files, using the ci build's compile commands.
set -euo pipefail

cd "$(dirname "$0")/.."
readonly ROOT="$(pwd)"
readonly SOURCE_DIRS=(app viewer platform tests tools bench fuzz soak)

existing_dirs=()
for dir in "${SOURCE_DIRS[@]}"; do
  [[ -d "$dir" ]] && existing_dirs+=("$dir")
done

mapfile -t sources < <(find "${existing_dirs[@]}" -path '*/build*' -prune -o \
  -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort)

echo "clang-format: checking ${#sources[@]} files"
mapfile -t unformatted < <(printf '%s\0' "${sources[@]}" |
  xargs -0 -r -P "$(nproc)" -n 1 sh -c 'clang-format-14 --dry-run --Werror "$1" 2>/dev/null || echo "$1"' sh |
  sort)
format_status=0
if [[ ${#unformatted[@]} -ne 0 ]]; then
  format_status=1
  printf 'clang-format: not formatted: %s\n' "${unformatted[@]}" >&2
  echo "clang-format: see the changes with clang-format-14 FILE | diff FILE -; clang-format-14 -i FILE applies them" >&2
fi

if [[ ! -f build-ci/compile_commands.json ]]; then
  cmake --preset ci >/dev/null
fi

# Only the project's own translation units, not generated ones under the build folders.
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' |
  while read -r file; do
    if grep -q "\"file\": \"$ROOT/$file\"" build-ci/compile_commands.json; then
      echo "$ROOT/$file"
    fi
  done)

echo "clang-tidy: checking ${#units[@]} files"
tidy_status=0
# "N warnings generated" counts the suppressed ones too: only the diagnostics themselves show.
set +e
printf '%s\n' "${units[@]}" |
  xargs -r -P "$(nproc)" -n 4 clang-tidy-14 -p build-ci --quiet 2>&1 |
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$'
statuses=("${PIPESTATUS[@]}")
set -e
[[ ${statuses[1]} -eq 0 ]] || tidy_status=1

if [[ $format_status -ne 0 || $tidy_status -ne 0 ]]; then
  echo "lint: FAILED" >&2
  exit 1
fi
echo "lint: passed"
