#!/usr/bin/env bash
# Cross-builds the libraries and their test programs for Windows x64 (mingw-w64) in
# build-windows/ and runs the tests under Wine, in the build's own Wine prefix. Expects what
# scripts/setup.sh installs; the caller provides the X display and the Vulkan device.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEILCASTER_WINDOWS_BUILD:-$repo/build-windows}"
jobs="$(nproc)"

source "$repo/scripts/lib/build-options.sh"
build_options
source "$repo/scripts/lib/ccache.sh"
compiler_cache_launcher "$repo"
cmake -S "$repo/windows" -B "$build" -G Ninja "${build_options[@]}" "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DVEILCASTER_MODELS="${VEILCASTER_MODELS:-$repo/models}"
cmake --build "$build" --parallel "$jobs"
status=0
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 600) || status=$?
# The updater's tests make real TLS handshakes through Wine's Schannel. Once, in a clean clone on
# a new prefix, every handshake of one run failed with ERROR_WINHTTP_SECURE_CHANNEL_ERROR (12157)
# and the same program passed when run again; the cause is not found. So when that program alone
# failed, it runs once more, and the log says so.
if ((status != 0)); then
  failed="$(cut -d: -f2 "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | sort -u | tr '\n' ' ')"
  if [[ "$failed" == "veilcaster_updater_tests " ]]; then
    echo "build-windows: only veilcaster_updater_tests failed; running it once more" >&2
    (cd "$build" && ctest --output-on-failure --timeout 600 -R '^veilcaster_updater_tests$') && status=0
  fi
fi
exit "$status"
