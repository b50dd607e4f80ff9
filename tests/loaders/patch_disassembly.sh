#!/bin/sh
# patch_disassembly.sh SPIRV_DIS SPIRV_AS INPUT OUTPUT SED_SCRIPT [raw]: the module disassembled,
# edited by the sed script and assembled again. With "raw" the ids stay numbers on both sides, so
# the script can renumber them.
set -e
if [ "${6:-}" = raw ]; then
  "$1" --raw-id "$3" | sed -e "$5" | "$2" --preserve-numeric-ids --target-env vulkan1.3 -o "$4" -
else
  "$1" "$3" | sed -e "$5" | "$2" --target-env vulkan1.3 -o "$4" -
fi
