#!/usr/bin/env bash
# Builds everything and runs every test. Exits non-zero when anything fails.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEILCASTER_BUILD:-$repo/build}"
jobs="$(nproc)"

bash "$repo/scripts/setup.sh"

werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
# A compiler cache keyed on paths relative to the checkout, so clones in other folders share it.
launcher=()
if command -v ccache >/dev/null; then
  # Debug info then names the first clone's folders; builds in other clones still hit the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo}" CCACHE_DIR="${CCACHE_DIR:-/var/cache/ccache}" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEILCASTER_WERROR="$werror" "${launcher[@]}"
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
