# Sourced by the scripts: gives the run an X display, starting a virtual one when none exists.
ensure_display() {
  if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local number
  for number in $(seq 90 120); do
    [[ -e "/tmp/.X${number}-lock" ]] && continue
    Xvfb ":${number}" -screen 0 1920x1080x24 -nolisten tcp +extension RANDR +extension Composite \
      +extension DAMAGE +extension MIT-SHM >/dev/null 2>&1 &
    VEILCASTER_XVFB_PID=$!
    export DISPLAY=":${number}"
    local tries
    for tries in $(seq 1 50); do
      xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    if xdpyinfo >/dev/null 2>&1; then
      echo "No X display was available: started a virtual one on ${DISPLAY}."
      trap 'kill "$VEILCASTER_XVFB_PID" 2>/dev/null || true' EXIT
      return 0
    fi
    kill "$VEILCASTER_XVFB_PID" 2>/dev/null || true
  done
  echo "Could not start a virtual X display." >&2
  return 1
}
