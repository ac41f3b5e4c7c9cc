#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the tracked C and C++ sources, in parallel, with
# the compile commands of a configured build. Headers are checked through the sources that
# include them. Exits non-zero when any check reports something.
#
#   scripts/lint.sh                 every source in the build's compile commands
#   scripts/lint.sh --changed [REF] only sources that differ from REF (default: main), and the
#                                   sources that include a changed header of the same folder tree
#   scripts/lint.sh FILE...         the named sources
#
# VEILCASTER_BUILD names the build folder (default: build/), VEILCASTER_LINT_JOBS the number of
# clang-tidy processes (default: the number of processors). The build must have been configured
# (scripts/test.sh does it); generated sources are not checked.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEILCASTER_BUILD:-$repo/build}"
jobs="${VEILCASTER_LINT_JOBS:-$(nproc)}"
tidy="${CLANG_TIDY:-/usr/bin/clang-tidy-19}"

if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "lint: $build/compile_commands.json is missing; configure the build first (scripts/test.sh)" >&2
  exit 2
fi
cd "$repo"

# The sources the build compiles, as paths relative to the repository.
compiled() {
  python3 - "$build/compile_commands.json" "$repo" <<'PY'
import json, os, sys
repo = os.path.realpath(sys.argv[2])
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(repo + "/") and path not in seen:
        seen.add(path)
        print(os.path.relpath(path, repo))
PY
}

# Only tracked files: the build folder's generated sources are never ours to fix.
mapfile -t tracked < <(git ls-files -- '*.cpp' '*.c')
declare -A is_tracked=()
for file in "${tracked[@]}"; do is_tracked["$file"]=1; done
mapfile -t sources < <(compiled | while read -r file; do [[ -n "${is_tracked[$file]:-}" ]] && echo "$file"; done)

if [[ "${1:-}" == "--changed" ]]; then
  base="${2:-main}"
  if ! since="$(git merge-base "$base" HEAD 2>/dev/null)"; then
    echo "lint: '$base' names no commit here; checking every source" >&2
    since=""
  fi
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
  sources=("$@")
fi

if [[ ${#sources[@]} -eq 0 ]]; then
  echo "lint: nothing to check"
  exit 0
fi
echo "lint: ${#sources[@]} sources, $jobs at a time"

# GCC's compile commands carry -Werror; clang's own warnings differ from GCC's and are not what
# the lint is for, so they never turn into errors here. Every check finding counts as an error.
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P "$jobs" "$tidy" -p "$build" --quiet --extra-arg=-Wno-error --warnings-as-errors='*' \
    2> >(grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' >&2)
