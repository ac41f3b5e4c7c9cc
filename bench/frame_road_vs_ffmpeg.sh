#!/usr/bin/env bash
# The 1080p frame road of the project's compositor (bench_compositor) next to an ffmpeg
# filter graph doing the equivalent work, interleaved, pinned to the same cores.
#   usage: frame_road_vs_ffmpeg.sh BUILD_DIR   (a Release tree with bench/bench_compositor)
#   env:   CORES (0-3), THREADS (4: lavapipe and ffmpeg threads), ROUNDS (5), FRAMES (240),
#          REGIONS (8 or 64: the bench's regions of that count),
#          GRAPH (regions: blur the regions' crops; frame: blur the whole frame)
# Prints per-frame wall and process CPU (ms) for every round, then medians and ratios.
set -euo pipefail
BENCH="${1:?usage: $0 BUILD_DIR}/bench/bench_compositor"
CORES=${CORES:-0-3} THREADS=${THREADS:-4} ROUNDS=${ROUNDS:-5} FRAMES=${FRAMES:-240} REGIONS=${REGIONS:-8}
case "$REGIONS" in 8 | 64) ;; *) echo "REGIONS must be 8 or 64" >&2; exit 1 ;; esac
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing: run scripts/setup.sh" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is missing: run scripts/setup.sh" >&2; exit 1; }
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}
export LP_NUM_THREADS=$THREADS
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
pin() { taskset -c "$CORES" "$@"; }

# Input: 10 RGBA 1920x1080 frames, looped. Regions: the bench's (eight: x = 0.05 + 0.11 i,
# y = 0.1 + 0.08 (i mod 4); 64: x = 0.02 + 0.12 (i mod 8), y = 0.01 + 0.118 (i div 8); each
# 0.09 x 0.16 of the frame, i.e. 173 x 173 px), shaped as the composite kernel shapes them:
# rounded (radius 43.2 px) and feathered (13.8 px) by a mask.
ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080 -frames:v 10 -pix_fmt rgba -f rawvideo "$work/src.rgba"
shape="st(0,abs(X+0.5-CX)-43.2);st(1,abs(Y+0.5-CY)-43.2)"
shape+=";st(2,hypot(max(ld(0),0),max(ld(1),0))+min(max(ld(0),ld(1)),0)-43.2)"
shape+=";st(3,clip((ld(2)+13.824)/13.824,0,1));st(4,max(ld(4),1-ld(3)*ld(3)*(3-2*ld(3))))"
# The full-frame mask is drawn eight regions a pass (one expression of 64 is too long for geq),
# each pass keeping the larger of its shapes and what the passes before drew.
xs=() ys=() passes="" group="st(4,0)"
last=$((REGIONS - 1))
for i in $(seq 0 $last); do
  if [ "$REGIONS" = 8 ]; then
    xs+=($(echo "(0.05+0.11*$i)*1920/1" | bc)); ys+=($(echo "(0.1+0.08*$((i % 4)))*1080/1" | bc))
  else
    xs+=($(echo "(0.02+0.12*$((i % 8)))*1920/1" | bc)); ys+=($(echo "(0.01+0.118*$((i / 8)))*1080/1" | bc))
  fi
  group+=";${shape//CX/(${xs[i]}+86.4)}"; group="${group//CY/(${ys[i]}+86.4)}"
  if (( i % 8 == 7 || i == last )); then
    passes+="${passes:+,}geq=lum='max(lum(X,Y),255*($group;ld(4)))'"
    group="st(4,0)"
  fi
done
region="st(4,0);${shape//CX/86.4}"; region="${region//CY/86.4}"
mask() { ffmpeg -v error -f lavfi -i "color=black:s=$1,format=gray" -vf "$2" -frames:v 1 -y "$3"; }

# Both graphs: letterbox fit (a no-op at equal size, as the project's ingest could be), a 1/14
# reduction (the bench's default strength), a 13-tap box blur across and down, bilinear
# upscale, the rounded mask as alpha, overlay, NV12 output and a half-size BGRA preview.
# GRAPH=regions (default) blurs each region's crop; GRAPH=frame blurs the whole frame and
# overlays it through a full-frame mask.
fit="[0]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:-1:-1"
outs="split[o1][o2];[o1]format=nv12[nv];[o2]scale=960:540,format=bgra[pv]"
if [ "${GRAPH:-regions}" = frame ]; then
  mask 1920x1080 "$passes" "$work/mask.png"
  graph="$fit,split[m][s];[s]scale=137:77:flags=area,boxblur=6:1,scale=1920:1080:flags=bilinear[b];
[1]format=gray,loop=loop=-1:size=1[k];[b][k]alphamerge[bk];[m][bk]overlay=format=rgb,$outs"
else
  mask 173x173 "geq=lum='255*($region;ld(4))'" "$work/mask.png"
  pads=$(for i in $(seq 0 $last); do printf '[r%d]' "$i"; done)
  keys=$(for i in $(seq 0 $last); do printf '[k%d]' "$i"; done)
  graph="$fit,split=$((REGIONS + 1))[m0]$pads;[1]format=gray,loop=loop=-1:size=1,split=$REGIONS$keys"
  for i in $(seq 0 $last); do
    graph+=";[r$i]crop=173:173:${xs[i]}:${ys[i]},scale=13:13:flags=area,boxblur=6:1,scale=173:173:flags=bilinear[b$i]"
    graph+=";[b$i][k$i]alphamerge[a$i];[m$i][a$i]overlay=${xs[i]}:${ys[i]}:format=rgb[m$((i + 1))]"
  done
  graph+=";[m$REGIONS]$outs"
fi
run_ffmpeg() {  # prints: wall_ms cpu_ms per frame
  pin /usr/bin/time -f "%e %U %S" -o "$work/t" ffmpeg -v error -nostdin -filter_threads "$THREADS" \
    -filter_complex_threads "$THREADS" -f rawvideo -pix_fmt rgba -s 1920x1080 -stream_loop -1 \
    -i "$work/src.rgba" -i "$work/mask.png" -filter_complex "$graph" \
    -map '[nv]' -frames:v "$FRAMES" -f null - -map '[pv]' -frames:v "$FRAMES" -f null -
  awk -v n="$FRAMES" '{printf "%.2f %.2f\n", 1000*$1/n, 1000*($2+$3)/n}' "$work/t"
}
run_bench() {  # prints per case: name wall_ms cpu_ms
  local r="regions:$REGIONS/"
  pin "$BENCH" --benchmark_filter="w:1920/h:1080/style:0/preview:1/$r|IngestOnly|CompositeOnly/.*$r|FullCover|InFlight/$r" \
    --benchmark_min_time=2 --benchmark_format=json 2>/dev/null |
    jq -r '.benchmarks[] | "\(.name | split("/")[0]) \(.real_time) \(.cpu_ms)"'
}

for r in $(seq "$ROUNDS"); do
  run_bench | while read -r name wall cpu; do echo "round $r $name $wall $cpu"; done
  echo "round $r ffmpeg $(run_ffmpeg)"
done | tee "$work/all"

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
echo; echo "medians over $ROUNDS rounds, cores $CORES, $THREADS threads, $REGIONS regions, GRAPH=${GRAPH:-regions} (ms per 1920x1080 frame)"
echo "machine load (1/5/15 min): $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc --all) cores"
ffw=$(awk '$3=="ffmpeg"{print $4}' "$work/all" | median); ffc=$(awk '$3=="ffmpeg"{print $5}' "$work/all" | median)
printf "%-20s %9s %9s %12s %12s\n" case wall cpu wall/ffmpeg cpu/ffmpeg
for name in BM_IngestComposite BM_FrameRoadInFlight BM_FullCover BM_IngestOnly BM_CompositeOnly ffmpeg; do
  w=$(awk -v n=$name '$3==n{print $4}' "$work/all" | median); c=$(awk -v n=$name '$3==n{print $5}' "$work/all" | median)
  awk -v n=$name -v w="$w" -v c="$c" -v fw="$ffw" -v fc="$ffc" \
    'BEGIN {printf "%-20s %9.2f %9.2f %12.2f %12.2f\n", n, w, c, w/fw, c/fc}'
done
