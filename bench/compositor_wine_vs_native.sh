#!/usr/bin/env bash
# The compositor's 1080p frame road (bench/compositor_road.cpp) natively and as Windows code
# under Wine, the same program on the same cores, taken in turns under the machine's
# measurement lock. Prints each round and the Wine/native ratios of wall time and process CPU
# per frame.
#   bench/compositor_wine_vs_native.sh NATIVE_BUILD [WINDOWS_BUILD]
# Environment: CORES (default 4-7), ROUNDS (3), FRAMES (200), LOCK (/work/locks/measure).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native_build="${1:?native build folder}"
windows_build="${2:-$repo/build-windows}"
cores="${CORES:-4-7}" rounds="${ROUNDS:-3}" frames="${FRAMES:-200}" lock="${LOCK:-/work/locks/measure}"

cmake --build "$native_build" --target compositor_road >/dev/null
cmake --build "$windows_build" --target compositor_road >/dev/null
source "$repo/scripts/lib/display.sh"
ensure_display
export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"
"$windows_build/wine.sh" prefix-up

measure() { flock "$lock" taskset -c "$cores" "$@"; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
native_wall=() native_cpu=() wine_wall=() wine_cpu=()
for ((round = 1; round <= rounds; ++round)); do
  native="$(measure "$native_build/bench/compositor_road" "$frames")"
  wine="$(measure "$windows_build/wine.sh" run "$windows_build/bin/compositor_road.exe" "$frames" | tr -d '\r')"
  echo "round $round: native $native | wine $wine | load $(cut -d' ' -f1-3 /proc/loadavg)"
  native_wall+=("$(field wall_ms <<<"$native")") native_cpu+=("$(field cpu_ms <<<"$native")")
  wine_wall+=("$(field wall_ms <<<"$wine")") wine_cpu+=("$(field cpu_ms <<<"$wine")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
nw="$(median "${native_wall[@]}")" nc="$(median "${native_cpu[@]}")"
ww="$(median "${wine_wall[@]}")" wc="$(median "${wine_cpu[@]}")"
awk -v nw="$nw" -v nc="$nc" -v ww="$ww" -v wc="$wc" -v cores="$cores" 'BEGIN {
  printf "median per 1080p frame on cores %s: native %.2f ms wall, %.2f ms CPU; Wine %.2f ms wall, %.2f ms CPU\n", cores, nw, nc, ww, wc
  printf "Wine / native: wall %.2f, CPU %.2f\n", ww / nw, wc / nc }'
