#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the tracked C and C++ sources, in parallel, with
# the compile commands of the builds that compile them. Headers are checked through the sources
# that include them. Exits non-zero when any check reports something.
#
#   scripts/lint.sh                 every source of the three builds below
#   scripts/lint.sh --changed [REF] only sources that differ from REF (default: main), and the
#                                   sources that include a changed header of the same folder tree
#   scripts/lint.sh FILE...         the named sources
#
# A source is checked with the first of these builds that compiles it:
#   the main build      VEILCASTER_BUILD (default: build/), configured beforehand (scripts/test.sh
#                       does it); everything but the three below
#   the fuzz harnesses  fuzz/ with clang-19, configured (never built) in <build>/lint-fuzz/
#   the camera library  apps/windows-camera/ with mingw-w64, configured (never built) in
#                       <build>/lint-camera/: the COM and media source code and its Wine tests
#   the Windows build   windows/ with mingw-w64, configured (never built) in <build>/lint-windows/:
#                       the libraries' windows_* files
# These are configured again on every run, so that a new source is seen; that takes seconds.
#
# VEILCASTER_LINT_JOBS is the number of clang-tidy processes (default: the number of
# processors). Generated sources are not checked.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${VEILCASTER_BUILD:-$repo/build}")"
jobs="${VEILCASTER_LINT_JOBS:-$(nproc)}"
tidy="${CLANG_TIDY:-/usr/bin/clang-tidy-19}"

if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "lint: $build/compile_commands.json is missing; configure the build first (scripts/test.sh)" >&2
  exit 2
fi
cd "$repo"

# The two projects of their own only need their compile commands: a configure, no build.
configure() {
  local name="$1" folder="$2"
  shift 2
  if ! cmake -S "$folder" -B "$build/lint-$name" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" \
      >"$build/lint-$name.log" 2>&1; then
    echo "lint: configuring $folder for its compile commands failed (log: $build/lint-$name.log)" >&2
    exit 2
  fi
}
configure fuzz "$repo/fuzz" -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
configure camera "$repo/apps/windows-camera" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake"
configure windows "$repo/windows" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake"
builds=("$build" "$build/lint-fuzz" "$build/lint-camera" "$build/lint-windows")

# "build<TAB>source" for each tracked source, the source relative to the repository and the
# build the first that compiles it.
assigned() {
  git ls-files -z -- '*.cpp' '*.c' | python3 -c '
import json, os, sys
repo = os.path.realpath(sys.argv[1])
tracked = set(sys.stdin.read().split("\0")) - {""}
seen = set()
for build in sys.argv[2:]:
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        path = os.path.relpath(os.path.realpath(os.path.join(entry["directory"], entry["file"])), repo)
        if path in tracked and path not in seen:
            seen.add(path)
            print(f"{build}\t{path}")
' "$repo" "${builds[@]}"
}
declare -A build_of=()
sources=()
while IFS=$'\t' read -r owner file; do
  build_of["$file"]="$owner"
  sources+=("$file")
done < <(assigned)

if [[ "${1:-}" == "--changed" ]]; then
  base="${2:-main}"
  if ! since="$(git merge-base "$base" HEAD 2>/dev/null)"; then
    echo "lint: '$base' names no commit here; checking every source" >&2
    since=""
  fi
  changed=()
  if [[ -n "$since" ]]; then
    mapfile -t changed < <(git diff --name-only --diff-filter=d "$since" -- '*.cpp' '*.c' '*.hpp' '*.h'
                           git diff --name-only --diff-filter=d -- '*.cpp' '*.c' '*.hpp' '*.h')
  fi
  # A changed source, and every source that includes a changed header by its file name.
  declare -A wanted=()
  for change in "${changed[@]}"; do
    if [[ "$change" == *.hpp || "$change" == *.h ]]; then
      while read -r file; do wanted["$file"]=1; done < <(grep -lF -- "${change##*/}\"" "${sources[@]}" || true)
    else
      wanted["$change"]=1
    fi
  done
  selected=()
  for file in "${sources[@]}"; do [[ -n "${wanted[$file]:-}" ]] && selected+=("$file"); done
  [[ -n "$since" ]] && sources=("${selected[@]}")
elif [[ $# -gt 0 ]]; then
  sources=()
  for file in "$@"; do
    file="$(realpath -m --relative-to="$repo" "$file")"
    if [[ -z "${build_of[$file]:-}" ]]; then
      echo "lint: no build compiles $file" >&2
      exit 2
    fi
    sources+=("$file")
  done
fi

if [[ ${#sources[@]} -eq 0 ]]; then
  echo "lint: nothing to check"
  exit 0
fi
echo "lint: ${#sources[@]} sources, $jobs at a time"

# GCC's compile commands carry -Werror; clang's own warnings differ from GCC's and are not what
# the lint is for, so they never turn into errors here. Every check finding counts as an error.
for file in "${sources[@]}"; do printf '%s\0%s\0' "${build_of[$file]}" "$file"; done |
  xargs -0 -n 2 -P "$jobs" sh -c 'exec "$0" -p "$1" "$2" --quiet --extra-arg=-Wno-error --warnings-as-errors="*"' "$tidy" \
    2> >(grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' >&2)
