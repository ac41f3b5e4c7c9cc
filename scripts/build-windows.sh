#!/usr/bin/env bash
# Cross-builds the libraries and their test programs for Windows x64 (mingw-w64) in
# build-windows/ and runs the tests under Wine, in the build's own Wine prefix. Expects what
# scripts/setup.sh installs; the caller provides the X display and the Vulkan device.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEILCASTER_WINDOWS_BUILD:-$repo/build-windows}"
jobs="$(nproc)"

werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
source "$repo/scripts/lib/ccache.sh"
compiler_cache_launcher "$repo"
cmake -S "$repo/windows" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEILCASTER_WERROR="$werror" "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DVEILCASTER_MODELS="${VEILCASTER_MODELS:-$repo/models}"
cmake --build "$build" --parallel "$jobs"
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 600)
