#!/usr/bin/env bash
# Builds and runs every benchmark program (bench/), or the ones named: scripts/bench.sh channel
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEILCASTER_BUILD:-$repo/build-release}"
bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEILCASTER_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"
export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"
names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for program in "$build"/bench/bench_*; do names+=("${program##*/bench_}"); done
fi
for name in "${names[@]}"; do
  echo "== $name"
  "$build/bench/bench_$name"
done
