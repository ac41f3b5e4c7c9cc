#!/usr/bin/env bash
# Builds Veilcaster and starts it.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEILCASTER_BUILD:-$repo/build}"

bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"

program="$build/apps/desktop/veilcaster"
if [[ ! -x "$program" ]]; then
  echo "The desktop program is not part of this build yet; nothing to start."
  exit 1
fi

source "$repo/scripts/lib/display.sh"
ensure_display
export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"
export VEILCASTER_MODELS="${VEILCASTER_MODELS:-$repo/models}"
"$program"
