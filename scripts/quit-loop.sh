#!/usr/bin/env bash
# Starts the program again and again and quits it with "ctrl-q" while a scene run and the text
# reading are busy with models that are slow on purpose; every quit must exit with 0 and leave
# no crash.log.
#
#   scripts/quit-loop.sh [count]        count defaults to 100
#
#   VEILCASTER_PROGRAM the program (default: apps/desktop/veilcaster in VEILCASTER_BUILD)
#   VEILCASTER_BUILD   build folder (default: build)
#   QUIT_LOOP_SECONDS  rough length of one slow scene run on one core (default 3)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
count="${1:-100}"
build="${VEILCASTER_BUILD:-$repo/build}"
program="${VEILCASTER_PROGRAM:-$build/apps/desktop/veilcaster}"
seconds="${QUIT_LOOP_SECONDS:-3}"

[[ -x "$program" ]] || { echo "no program at $program: build first" >&2; exit 1; }

source "$repo/scripts/lib/display.sh"
ensure_display
export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"

work="$(mktemp -d -t veilcaster-quit-loop.XXXXXX)"
program_pid=""
cleanup() {
  [[ -n "$program_pid" ]] && kill -KILL "$program_pid" 2>/dev/null || true
  rm -rf "$work"
  [[ -n "${VEILCASTER_XVFB_PID:-}" ]] && kill "$VEILCASTER_XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

models="$work/models"
/usr/bin/python3 "$repo/tests/models/make_slow_models.py" "$models" "$seconds"

# How many lines of `file` hold `pattern` (0 while the file does not exist).
count_lines() {
  local count
  count="$(grep -c -- "$2" "$1" 2>/dev/null)" || true
  echo "${count:-0}"
}

# Waits until `pattern` occurs in `file` at least `times` times, at most `limit` seconds.
wait_for_lines() {
  local file="$1" pattern="$2" times="$3" limit="$4" waited=0
  while (( $(count_lines "$file" "$pattern") < times )); do
    kill -0 "$program_pid" 2>/dev/null || return 1
    (( waited++ < limit * 20 )) || return 1
    sleep 0.05
  done
}

fail() {
  echo "quit $1 of $count: $2" >&2
  [[ -f "$3/Veilcaster/veilcaster.log" ]] && tail -n 30 "$3/Veilcaster/veilcaster.log" >&2
  [[ -f "$3/Veilcaster/crash.log" ]] && cat "$3/Veilcaster/crash.log" >&2
  exit 1
}

waited_out=0
for ((run = 1; run <= count; run++)); do
  home="$work/home-$run"
  mkdir -p "$home/Veilcaster"
  # Every check on; the smallest output size, which the quit does not depend on, keeps each run cheap.
  cat > "$home/Veilcaster/settings.toml" <<'TOML'
source = "TestPattern"
resolution = "P720"
accepted_terms = 1
protection_enabled = true
nudity_guard = true
scene_guard = true
text_guard = true
text_terms = ["Geheimnis"]
virtual_camera = false
auto_update = false
TOML
  log="$home/Veilcaster/veilcaster.log"
  XDG_CONFIG_HOME="$home" VEILCASTER_MODELS="$models" VEILCASTER_NO_UPDATE=1 QT_QPA_PLATFORM=xcb \
    VEILCASTER_LOG="info,veilcaster_engine::scene=debug,veilcaster_engine::text=debug" \
    "$program" >"$home/output.txt" 2>&1 &
  program_pid=$!

  # A text read has come back (the next one runs now) and a scene run is underway: the one in
  # flight when it has not answered yet, else the next.
  wait_for_lines "$log" "Textprüfung Bild" 1 120 || fail "$run" "no text read came back" "$home"
  runs="$(count_lines "$log" "Szenen-Lauf")"
  (( runs > $(count_lines "$log" "Szenen-Ergebnis") )) ||
    wait_for_lines "$log" "Szenen-Lauf" $((runs + 1)) 120 || fail "$run" "no scene run started" "$home"

  window=""
  for _ in $(seq 1 100); do
    window="$(xdotool search --onlyvisible --pid "$program_pid" --name '^Veilcaster$' 2>/dev/null | head -n 1 || true)"
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  [[ -n "$window" ]] || fail "$run" "no window" "$home"
  xdotool windowfocus --sync "$window" key ctrl+q 2>/dev/null || true

  status=""
  for _ in $(seq 1 600); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      wait "$program_pid" && status=0 || status=$?
      break
    fi
    sleep 0.05
  done
  [[ -n "$status" ]] || fail "$run" "still running 30 s after ctrl-q" "$home"
  program_pid=""
  [[ "$status" == 0 ]] || fail "$run" "exit status $status" "$home"
  [[ ! -e "$home/Veilcaster/crash.log" ]] || fail "$run" "crash.log written" "$home"
  grep -q "laufen nach 2000 ms noch" "$log" && waited_out=$((waited_out + 1))
  rm -rf "$home"
done
echo "quit-loop: $count quits, all exited 0 without crash.log ($waited_out left a worker thread running after 2 s)"
