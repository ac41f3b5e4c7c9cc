#!/usr/bin/env bash
# The real text models natively and as Windows code under Wine, on the same cores, one after the
# other under the machine-wide measurement lock:
#   bench/text_models_wine_vs_native.sh [runs]
# Needs the native build in build/ and the Windows build in build-windows/ (scripts/build-windows.sh).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-10}"
native="${VEILCASTER_BUILD:-$repo/build}/bench/bench_text_models_timing"
windows="${VEILCASTER_WINDOWS_BUILD:-$repo/build-windows}"
cores="${VEILCASTER_BENCH_CORES:-4-7}"
models="${VEILCASTER_MODELS:-$repo/models}"
export VEILCASTER_CPU=1

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== native (cores $cores)"
VEILCASTER_MODELS="$models" flock /work/locks/measure taskset -c "$cores" "$native" "$runs" | tee /tmp/vc-text-native.$$
echo "== Windows code under Wine (cores $cores)"
# The prefix is up before the lock is taken, so Wine's start is not part of the figures.
"$windows/wine.sh" prefix-up
VEILCASTER_MODELS="Z:$models" flock /work/locks/measure taskset -c "$cores" \
  "$windows/wine.sh" run "$windows/bin/bench_text_models_timing.exe" "$runs" | tr -d '\r' | tee /tmp/vc-text-wine.$$
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== Wine / native (medians)"
paste <(grep ' ms ' /tmp/vc-text-native.$$) <(grep ' ms ' /tmp/vc-text-wine.$$) |
  awk -F'\t' '{ split($1, n, " median +"); split(n[2], nm, " "); split($2, w, " median +"); split(w[2], wm, " ");
                printf "%-24s %.2f\n", n[1], wm[1] / nm[1] }'
rm -f /tmp/vc-text-native.$$ /tmp/vc-text-wine.$$
