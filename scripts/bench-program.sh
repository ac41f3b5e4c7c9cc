#!/usr/bin/env bash
# Starts the program as a user starts it (test pattern, protection on) on a virtual X display of
# its own, pinned to the cores asked for, lets it run, and prints what its per-second insights
# samples say: output rate, latency, the process's CPU, and the stage times.
#   usage: scripts/bench-program.sh [BUILD_DIR]     (default: build-release, else build)
#   env:   CORES (0-7)         cores the program may use (taskset list); lavapipe gets one thread each
#          RESOLUTION (P1080)  P720, P1080, P1440, P2160
#          FPS (60)            30 or 60
#          TEXT (on)           the text check on the real models (VEILCASTER_MODELS), or off
#          DETECTOR (none)     the body-part detectors: none (every frame goes out fully covered),
#                              cost (detectors of the real networks' cost, finding nothing) or
#                              boxes (the same with a few confident boxes, so regions are drawn);
#                              written by `cmake --build BUILD --target veilcaster_cost_models`
#          MODEL (Fast)        Fast, Accurate or Max
#          SCAN (on)           scan_before_show on or off
#          DELAY_MS (0)        stream delay
#          RUN_S (30)          seconds measured, after WARMUP_S (5) seconds from the first sample
#          DISPLAY_NUMBER      X display to start (default: the first free from 90)
#          CAMERA (off)        on: the virtual camera on, a PipeWire server and WirePlumber of
#                              the script's own (private runtime folder, own session bus) and a
#                              client (gst-launch-1.0 pipewiresrc) reading 1080p30 from it; the
#                              camera thread's CPU per served frame is printed beside the
#                              engine's (compositor) CPU per output frame
#          KEEP_LOG            a file to copy the program's log to when it ends
#          MACHINE_CORES       pinned (default): the program is told the machine has the cores of
#                              CORES, as lavapipe is; all: it sees every core of the machine
# To add a figure: one `figure` line below (label, sample field, statistic); the fields are
# those of the "Messwerte:" debug records (InsightsSample's names).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-}"
if [[ -z "$build" ]]; then
  build="$repo/build-release"
  [[ -x "$build/apps/desktop/veilcaster" ]] || build="$repo/build"
fi
program="$build/apps/desktop/veilcaster"
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 1; }

CORES=${CORES:-0-7} RESOLUTION=${RESOLUTION:-P1080} FPS=${FPS:-60} TEXT=${TEXT:-on}
DELAY_MS=${DELAY_MS:-0} RUN_S=${RUN_S:-30} WARMUP_S=${WARMUP_S:-5} CAMERA=${CAMERA:-off}
case "$CAMERA" in on) virtual_camera=true ;; off) virtual_camera=false ;; *) echo "CAMERA must be on or off" >&2; exit 1 ;; esac
# The camera needs a session bus for WirePlumber: the script runs itself again under one.
if [[ "$CAMERA" == on && -z "${VEILCASTER_BENCH_SESSION:-}" ]]; then
  exec env VEILCASTER_BENCH_SESSION=1 dbus-run-session -- "$0" "$@"
fi
DETECTOR=${DETECTOR:-none} MODEL=${MODEL:-Fast} SCAN=${SCAN:-on}
case "$MODEL" in Fast | Accurate | Max) ;; *) echo "MODEL must be Fast, Accurate or Max" >&2; exit 1 ;; esac
case "$SCAN" in on) scan=true ;; off) scan=false ;; *) echo "SCAN must be on or off" >&2; exit 1 ;; esac
case "$FPS" in 30) rate=Fps30 ;; 60) rate=Fps60 ;; *) echo "FPS must be 30 or 60" >&2; exit 1 ;; esac
case "$TEXT" in on) text_guard=true ;; off) text_guard=false ;; *) echo "TEXT must be on or off" >&2; exit 1 ;; esac
cores_in_list=$(taskset -c "$CORES" nproc)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ -n "${KEEP_LOG:-}" ]]; then cp "$work/config/Veilcaster/veilcaster.log" "$KEEP_LOG" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A settings file as a user leaves it after choosing the test pattern and accepting the terms.
mkdir -p "$work/config/Veilcaster"
cat >"$work/config/Veilcaster/settings.toml" <<EOF
source = "TestPattern"
resolution = "$RESOLUTION"
frame_rate = "$rate"
protection_enabled = true
model = "$MODEL"
scan_before_show = $scan
stream_delay_ms = $DELAY_MS
text_guard = $text_guard
virtual_camera = $virtual_camera
auto_update = false
accepted_terms = 1
EOF

number=${DISPLAY_NUMBER:-}
if [[ -z "$number" ]]; then
  for n in $(seq 90 140); do [[ -e "/tmp/.X${n}-lock" ]] || { number=$n; break; }; done
fi
Xvfb ":$number" -noreset -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$number"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "could not start Xvfb on $DISPLAY" >&2; exit 1; }

export XDG_CONFIG_HOME="$work/config" VEILCASTER_LOG="info,veilcaster_engine::insights=debug"

# CAMERA=on: our own PipeWire server for a private runtime folder, so no other server is touched.
if [[ "$CAMERA" == on ]]; then
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state"
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
  pipewire >"$work/pipewire.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [[ -S "$work/runtime/pipewire-0" ]] && break; sleep 0.1; done
  wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do pw-dump -N 2>/dev/null | grep -q '"WirePlumber"' && break; sleep 0.1; done
fi
export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"
# The models folder: the text models of VEILCASTER_MODELS, with the chosen body-part detectors.
text_models="${VEILCASTER_MODELS:-$repo/models}"
models="$text_models"
if [[ "$DETECTOR" != none ]]; then
  detectors="$(cd "$build" && pwd)/tests/cost-models/$DETECTOR"
  [[ -f "$detectors/640m.onnx" ]] || { echo "no detectors in $detectors (build veilcaster_cost_models)" >&2; exit 1; }
  models="$work/models"
  mkdir -p "$models"
  for file in "$text_models"/*; do ln -s "$(readlink -f "$file")" "$models/"; done
  rm -f "$models/320n.onnx" "$models/640m.onnx"
  ln -s "$detectors/320n.onnx" "$detectors/640m.onnx" "$models/"
fi
export VEILCASTER_MODELS="$models"
# A machine with this many cores: lavapipe starts one thread per core it finds.
export LP_NUM_THREADS="${LP_NUM_THREADS:-$cores_in_list}"
# And the runtime's sessions size their thread pools by the processor count: the preloaded
# module reports the cores of CORES, not the machine's (MACHINE_CORES=all keeps the machine's).
affinity_cores="$build/bench/veilcaster_affinity_cores.so"
preload=()
if [[ "${MACHINE_CORES:-pinned}" != all ]]; then
  [[ -f "$affinity_cores" ]] || { echo "no $affinity_cores (build the target veilcaster_affinity_cores)" >&2; exit 1; }
  preload=(env LD_PRELOAD="$affinity_cores")
fi
taskset -c "$CORES" "${preload[@]}" "$program" >"$work/stdout" 2>&1 &
pid=$!
pids+=("$pid")

log="$work/config/Veilcaster/veilcaster.log"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# One line per thread: tid, user + system ticks, name (names may hold blanks; the fields of
# stat after the name follow its closing parenthesis).
thread_ticks() {
  for task in /proc/"$pid"/task/*; do
    local stat name
    stat=$(cat "$task/stat" 2>/dev/null) && name=$(cat "$task/comm" 2>/dev/null) || continue
    echo "${task##*/} $(awk '{print $12 + $13}' <<<"${stat##*) }") $name"
  done
}
alive() { kill -0 "$pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/stdout" >&2; exit 1; }; }
samples_so_far() { grep -c 'Messwerte: ' "$log" 2>/dev/null || true; }
# The engine starts when its GPU kernels are built (seconds on a busy machine): the warm-up
# begins with its first sample.
started=$(date +%s)
until [[ "$(samples_so_far)" -gt 0 ]]; do
  alive
  (( $(date +%s) - started < 180 )) || { echo "no insights sample within 180 s" >&2; tail -20 "$log" >&2; exit 1; }
  sleep 0.5
done
echo "engine running after $(( $(date +%s) - started )) s"
if [[ "$CAMERA" == on ]]; then
  # The client: 1080p30 from the camera, one line per received buffer.
  for _ in $(seq 1 100); do pw-dump -N 2>/dev/null | grep -q '"node.name": "veilcaster-camera"' && break; sleep 0.1; done
  gst-launch-1.0 -v pipewiresrc target-object=veilcaster-camera ! \
    video/x-raw,format=NV12,width=1920,height=1080,framerate=30/1 ! identity silent=false ! fakesink \
    >"$work/client.log" 2>&1 &
  pids+=($!)
  client_frames() { grep -c 'identity0:sink' "$work/client.log" 2>/dev/null || true; }
fi
sleep "$WARMUP_S"
alive
first=$(samples_so_far) t0=$(ticks) s0=$(date +%s.%N)
[[ "$CAMERA" == on ]] && c0=$(client_frames)
thread_ticks >"$work/threads0"
sleep "$RUN_S"
alive
last=$(samples_so_far) t1=$(ticks) s1=$(date +%s.%N)
[[ "$CAMERA" == on ]] && c1=$(client_frames)
thread_ticks >"$work/threads1"
kill "$pid"
wait "$pid" 2>/dev/null || true
hz=$(getconf CLK_TCK)

# The measured samples: those written during the measured seconds.
grep -o 'Messwerte: .*' "$log" | sed 's/^Messwerte: //' | sed -n "$((first + 1)),${last}p" >"$work/samples"
count=$(wc -l <"$work/samples")
[[ "$count" -gt 0 ]] || { echo "no insights samples in $log" >&2; tail -20 "$log" >&2; exit 1; }

# figure LABEL FIELD STAT: STAT is median, mean, min or max over the measured samples.
figure() {
  awk -v field="$2" -v stat="$3" -v label="$1" '
    {for (i = 1; i <= NF; ++i) {split($i, kv, "="); if (kv[1] == field) x[n++] = kv[2] + 0}}
    END {
      if (n == 0) {printf "%-34s %10s\n", label, "-"; exit}
      for (i = 0; i < n; ++i) for (j = i + 1; j < n; ++j) if (x[j] < x[i]) {t = x[i]; x[i] = x[j]; x[j] = t}
      if (stat == "median") r = n % 2 ? x[(n - 1) / 2] : (x[n / 2 - 1] + x[n / 2]) / 2
      else if (stat == "min") r = x[0]
      else if (stat == "max") r = x[n - 1]
      else {for (i = 0; i < n; ++i) s += x[i]; r = s / n}
      printf "%-34s %10.2f\n", label, r
    }' "$work/samples"
}

machine_cores=$(nproc --all)
echo "veilcaster $RESOLUTION at $FPS fps configured, model $MODEL, detectors $DETECTOR, scan before show $SCAN, text check $TEXT, delay ${DELAY_MS} ms, camera $CAMERA"
echo "cores $CORES ($cores_in_list), LP_NUM_THREADS=$LP_NUM_THREADS, processors reported ${MACHINE_CORES:-pinned}, ${RUN_S} s measured after ${WARMUP_S} s of warm-up, $count samples"
echo "machine load (1/5/15 min): $(cut -d' ' -f1-3 /proc/loadavg) on $machine_cores cores"
figure "output fps (median)" output_fps median
figure "output fps (min)" output_fps min
figure "capture fps (median)" capture_fps median
figure "latency ms (median)" latency_ms median
figure "latency ms (max)" latency_max_ms max
figure "gap between outputs ms (max)" gap_max_ms max
figure "ingest ms (median)" ingest_ms median
figure "render ms, engine thread (median)" render_ms median
figure "GPU draw ms (median)" gpu_draw_ms median
figure "engine busy % (median)" busy_pct median
figure "pace ms (median)" pace_ms median
figure "text check ms (median)" text_ms median
figure "text models ms (median)" text_infer_ms median
figure "text reading ms (median)" text_read_ms median
figure "detector ms (median)" inference_ms median
figure "scene check ms (median)" scene_ms median
figure "regions drawn (median)" active_regions median
figure "frames skipped per s (mean)" skipped mean
figure "frames dropped per s (mean)" dropped mean
figure "failsafe frames per s (mean)" failsafe mean
figure "process CPU % of machine (median)" cpu_process_pct median
awk -v t0="$t0" -v t1="$t1" -v s0="$s0" -v s1="$s1" -v hz="$hz" \
  'BEGIN {printf "%-34s %10.2f\n", "process CPU cores busy (/proc)", (t1 - t0) / hz / (s1 - s0)}'

# Cores busy per thread name over the measured seconds. The window is the main thread (it
# draws the windows with Qt Quick's software backend) and Qt's own threads; the device's
# worker threads carry the name of the thread that created them (veilcaster-engine's).
echo "cores busy by thread (/proc/PID/task):"
awk -v hz="$hz" -v secs="$(awk -v a="$s0" -v b="$s1" 'BEGIN {print b - a}')" -v pid="$pid" '
  NR == FNR {before[$1] = $2; next}
  {
    tid = $1; ticks = $2 - (tid in before ? before[tid] : 0)
    name = $3; for (i = 4; i <= NF; ++i) name = name " " $i
    if (tid == pid) name = name " (main: UI)"
    cores[name] += ticks / hz / secs; threads[name]++
    if (tid == pid || name ~ /^(Q|Thread \(pooled\))/) window += ticks / hz / secs
  }
  END {
    for (n in cores) printf "  %-30s %3d thread(s) %8.2f\n", n, threads[n], cores[n] | "sort"
    close("sort")
    printf "%-34s %10.2f\n", "window CPU cores (UI + Qt threads)", window
  }' "$work/threads0" "$work/threads1"

# CAMERA=on: the camera's own CPU per frame the client received, beside the engine's (the
# compositor and its lavapipe threads run as veilcaster-engine) per output frame.
if [[ "$CAMERA" == on ]]; then
  awk -v hz="$hz" -v secs="$(awk -v a="$s0" -v b="$s1" 'BEGIN {print b - a}')" -v c0="$c0" -v c1="$c1" \
      -v fps="$(figure x output_fps median | awk '{print $2}')" '
    NR == FNR {before[$1] = $2; next}
    {
      ticks = $2 - ($1 in before ? before[$1] : 0); name = $3
      if (name ~ /^veilcaster-came/) camera += ticks / hz
      if (name ~ /^veilcaster-engi/) engine += ticks / hz
    }
    END {
      frames = c1 - c0
      printf "%-34s %10.2f\n", "client frames per s (1080p30)", frames / secs
      printf "%-34s %10.3f\n", "camera CPU ms per served frame", (frames > 0 ? 1000 * camera / frames : 0)
      printf "%-34s %10.3f\n", "engine CPU ms per output frame", (fps > 0 ? 1000 * engine / (fps * secs) : 0)
    }' "$work/threads0" "$work/threads1"
fi
