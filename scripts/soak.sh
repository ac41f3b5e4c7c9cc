#!/usr/bin/env bash
# Leaves the program running for a while as a streamer does, changes its settings through the
# window, switches its sources and makes things go wrong around it, and fails when its memory,
# descriptors or threads grow, its output rate falls, an unexplained error is logged or it ends.
#
#   scripts/soak.sh [minutes]        minutes defaults to 60
#
#   CORES                  cores the program may use (taskset list; default: the cores this
#                          script may run on); lavapipe gets one thread each
#   VEILCASTER_BUILD       build folder of the program (default: build-release, else build)
#   SOAK_TOOLS_BUILD       build folder of the helpers (default: VEILCASTER_BUILD): the layout
#                          probe, the screens window and the stand-in body-part models
#   SOAK_PROFILE (full)    full: 1080p at 60 fps, settings every 30 s, sources every 2 min;
#                          ci: 720p at 30 fps, settings every 15 s, sources every 40 s, and
#                          instead of the configured rate the output must never stall (no
#                          frame for more than 2 s), which a machine of two cores can hold
#   SOAK_SCAN_BEFORE_SHOW  on: frames wait for their own check results (the setting's default);
#                          off (default here): they go out with the regions known, so the output
#                          rate shows the engine's pacing rather than how long a text read takes
#   SOAK_REPORT            also write the summary to this file
#   SOAK_KEEP              keep the work folder (log, samples, screenshots) and print its path
#   SOAK_PRELOAD           LD_PRELOAD for the program alone (a sanitizer build's driver, as
#                          scripts/sanitize.sh loads it)
# The work (log, samples) is in a temporary folder; scripts/lib/soak.py does the run.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec /usr/bin/python3 "$repo/scripts/lib/soak.py" "$@"
