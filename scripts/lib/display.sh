# Sourced by the scripts: gives the run an X display, starting a virtual one when none exists.
#
# The server picks a free display number itself and writes it once it accepts connections
# (-displayfd), so two runs started at the same moment never end up sharing one server.
# -noreset: by default the server resets itself whenever its last client disconnects, and a
# client whose connection was accepted in that moment is dropped ("could not connect to
# display"). With many short clients (xdpyinfo, xdotool, a test program's own connection) that
# happens now and then, most often on a busy machine with few cores.
ensure_display() {
  if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local number_file number=""
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp +extension RANDR +extension Composite \
    +extension DAMAGE +extension MIT-SHM 3>"$number_file" >/dev/null 2>&1 &
  VEILCASTER_XVFB_PID=$!
  local tries
  for tries in $(seq 1 300); do
    number="$(head -n 1 "$number_file")"
    [[ -n "$number" ]] && break
    kill -0 "$VEILCASTER_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [[ -n "$number" ]] && DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=":$number"
    echo "No X display was available: started a virtual one on ${DISPLAY}."
    trap 'kill "$VEILCASTER_XVFB_PID" 2>/dev/null || true' EXIT
    return 0
  fi
  kill "$VEILCASTER_XVFB_PID" 2>/dev/null || true
  echo "Could not start a virtual X display." >&2
  return 1
}
