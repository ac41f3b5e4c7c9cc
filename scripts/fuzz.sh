#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang, in their own build folder, and runs them.
#   scripts/fuzz.sh           fuzzes every harness for 60 seconds
#   scripts/fuzz.sh SECONDS   fuzzes every harness for SECONDS; 0 replays each corpus once
#   scripts/fuzz.sh SECONDS NAME...   only the harnesses NAME (a corpus folder's name)
# The corpora in fuzz/corpus/ are only read: new inputs go to <build>/found/<harness>/, inputs
# that crash to <build>/crashes/. Add a crash to the harness's corpus once it is mended.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEILCASTER_FUZZ_BUILD:-$repo/build-fuzz}"
seconds="${1:-60}"
cc="${VEILCASTER_FUZZ_CC:-clang-19}"
cxx="${VEILCASTER_FUZZ_CXX:-clang++-19}"
jobs="${VEILCASTER_FUZZ_JOBS:-$(nproc)}"

[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [seconds [harness...]]" >&2; exit 2; }
shift $(($# > 0 ? 1 : 0))
corpora=()
if (($#)); then
  for name in "$@"; do
    [[ -d "$repo/fuzz/corpus/$name" ]] || { echo "fuzz: no corpus named $name" >&2; exit 2; }
    corpora+=("$repo/fuzz/corpus/$name/")
  done
else
  corpora=("$repo"/fuzz/corpus/*/)
fi
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx is missing (scripts/setup.sh installs it)" >&2; exit 1; }

source "$repo/scripts/lib/ccache.sh"
compiler_cache_launcher "$repo"
cmake -S "$repo/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$jobs"

# Leaks are not what these runs look for; a harness's statics live until the process ends.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

failed=()
for corpus in "${corpora[@]}"; do
  name="$(basename "$corpus")"
  fuzzer="$build/${name}_fuzzer"
  if [[ ! -x "$fuzzer" ]]; then
    echo "fuzz: no harness for corpus $name" >&2
    failed+=("$name")
    continue
  fi
  if [[ "$seconds" == 0 ]]; then
    # Each file of the corpus once, as a regression test.
    if "$fuzzer" "$corpus"* >"$build/$name.log" 2>&1; then
      echo "fuzz: $name: $(find "$corpus" -type f | wc -l) inputs replayed"
    else
      echo "fuzz: $name FAILED (log: $build/$name.log)" >&2
      tail -n 30 "$build/$name.log" >&2
      failed+=("$name")
    fi
    continue
  fi
  mkdir -p "$build/found/$name" "$build/crashes"
  echo "fuzz: $name for ${seconds} s"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name-" "$build/found/$name" "$corpus" >"$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED (log: $build/$name.log)" >&2
    tail -n 40 "$build/$name.log" >&2
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
