#!/usr/bin/env bash
# Builds everything and runs every test. Exits non-zero when anything fails.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEILCASTER_BUILD:-$repo/build}"
jobs="$(nproc)"

bash "$repo/scripts/setup.sh"

source "$repo/scripts/lib/build-options.sh"
build_options
source "$repo/scripts/lib/ccache.sh"
compiler_cache_launcher "$repo"
cmake -S "$repo" -B "$build" -G Ninja "${build_options[@]}" "${launcher[@]}"
cmake --build "$build" --parallel "$jobs"

source "$repo/scripts/lib/display.sh"
ensure_display

# Vulkan runs on Mesa's CPU device here.
export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"
export VEILCASTER_MODELS="${VEILCASTER_MODELS:-$repo/models}"

status=0
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 600) || status=$?

# The libraries as Windows code, cross-built in build-windows/ and tested under Wine.
bash "$repo/scripts/build-windows.sh" || status=1

# Every fuzz corpus once: the inputs that once crashed a reader stay mended. Its own clang build.
bash "$repo/scripts/fuzz.sh" 0 || status=1
exit "$status"
