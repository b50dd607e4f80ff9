#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, or, when not root, names
# the missing ones in one "sudo apt-get install" line and fails.
set -euo pipefail

# The project's whole package list: build, run, test, lint and benchmarks.
readonly PACKAGES=(
  cmake ninja-build g++ pkg-config
  libvulkan-dev libsdl2-dev libx11-dev libxext-dev libglm-dev libstb-dev libtinygltf-dev
  nlohmann-json3-dev libspng-dev libturbojpeg0-dev libwebp-dev
  glslc spirv-tools spirv-headers
  libdraco-dev libmeshoptimizer-dev
  libvulkan1 mesa-vulkan-drivers libsdl2-2.0-0
  vulkan-validationlayers xvfb xdotool x11-utils libxtst6
  libgtest-dev libgmock-dev python3 strace
  clang clang-format clang-tidy libclang-rt-14-dev
  vulkan-tools valgrind imagemagick
)

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "installed" ]]; then
    missing+=("$package")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

if [[ "$(id -u)" -ne 0 ]]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing missing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
