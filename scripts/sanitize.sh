#!/usr/bin/env bash
# The sanitizer runs: every test under AddressSanitizer with UndefinedBehaviorSanitizer (build
# folder build-asan), then core, engine and the virtual camera's program side with their tests
# under ThreadSanitizer (build-tsan). Exits non-zero when a build fails or a test, a leak, a
# data race or undefined behaviour is reported. What is not ours is suppressed by the files in
# scripts/sanitizers/, each entry with its reason.
#
#   scripts/sanitize.sh [asan|tsan]...    both when none is named
#
#   VEILCASTER_SANITIZE_JOBS  build and test jobs (default: the processor count)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VEILCASTER_SANITIZE_JOBS:-$(nproc)}"
suppressions="$repo/scripts/sanitizers"
runs=("$@")
(( ${#runs[@]} > 0 )) || runs=(asan tsan)

source "$repo/scripts/lib/display.sh"
ensure_display
export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"
export VEILCASTER_MODELS="${VEILCASTER_MODELS:-$repo/models}"

# Warnings are the normal build's business: sanitizers change what the optimiser sees.
configure() {
  cmake -S "$repo" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEILCASTER_WERROR=OFF \
    -DVEILCASTER_BENCH=OFF "${@:2}"
}

run_asan() {
  local build="$repo/build-asan"
  configure "$build" -DVEILCASTER_ASAN=ON
  cmake --build "$build" --parallel "$jobs"
  # The Vulkan loader unloads the driver when the last instance goes, before the leak check at
  # exit: what the driver still held then shows as leaked from an unknown module, which no
  # suppression can name. Loaded first, the driver stays until the end and its frames keep their
  # module's name. It is not built with ASan, hence the relaxed check of the library order.
  local driver
  driver="$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["ICD"]["library_path"])' \
    "${VK_ICD_FILENAMES%%:*}")"
  # Leaks are checked at exit of every test process; UBSan stops a test at its first report.
  # lavapipe's compute threads allocate and free per work group, through ASan's allocator: with
  # its 256 MB quarantine and its fill of each new block they touch fresh pages all the time,
  # and the read-back of one 1080p kernel took over the GPU layer's 5 s deadline (under 1 s
  # without the sanitizer). A 32 MB quarantine still holds our recently freed blocks; the fill
  # only marks uninitialised bytes, which ASan does not report.
  LD_PRELOAD="$driver${LD_PRELOAD:+ $LD_PRELOAD}" \
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0:quarantine_size_mb=32:max_malloc_fill_size=0:verify_asan_link_order=0:suppressions=$suppressions/asan.supp" \
  LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp" \
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 1200
}

run_tsan() {
  local build="$repo/build-tsan"
  local programs=(veilcaster_core_tests veilcaster_engine_tests veilcaster_vcam_tests)
  configure "$build" -DVEILCASTER_TSAN=ON
  cmake --build "$build" --parallel "$jobs" --target "${programs[@]}"
  # Only the tests of these programs (the others are not built here), by their numbers.
  local numbers
  numbers="$(ctest --test-dir "$build" --show-only=json-v1 | /usr/bin/python3 -c '
import json, os, sys
programs = set(sys.argv[1:])
tests = json.load(sys.stdin)["tests"]
print(",".join(str(number) for number, test in enumerate(tests, 1)
               if os.path.basename((test.get("command") or [""])[0]) in programs))' "${programs[@]}")"
  [[ -n "$numbers" ]] || { echo "no tests found in $build" >&2; return 1; }
  # A report makes the test process exit with 66 at its end, so the test fails.
  TSAN_OPTIONS="suppressions=$suppressions/tsan.supp:history_size=4:second_deadlock_stack=1:print_suppressions=0" \
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 1200 \
      --tests-information "0,0,0,$numbers"
}

for run in "${runs[@]}"; do
  case "$run" in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "unknown run: $run (asan or tsan)" >&2; exit 2 ;;
  esac
done
