#!/bin/sh
# rename_entry_point.sh SPIRV_DIS SPIRV_AS INPUT OUTPUT NEW_NAME: the module with "main" renamed.
set -e
"$1" "$3" | sed "s/\"main\"/\"$5\"/" | "$2" --target-env vulkan1.3 -o "$4" -
