#!/usr/bin/env bash
# Formats the tracked C and C++ files with clang-format-19 and the style in .clang-format.
#
#   scripts/format.sh            formats them in place
#   scripts/format.sh --check    changes nothing; lists the files that are not formatted and
#                                exits non-zero when there are any
#   scripts/format.sh --adopt    once, on a clean main: formats the whole tree in a commit of its
#                                own, records that commit in .git-blame-ignore-revs and turns the
#                                check on in .ci/run (a second commit)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
format="${CLANG_FORMAT:-/usr/bin/clang-format-19}"
cd "$repo"

if [[ ! -x "$format" ]]; then
  echo "format: $format is missing; scripts/setup.sh installs clang-format-19" >&2
  exit 2
fi

# Every tracked C and C++ file, NUL-separated, in batches across the processors.
each_file() {
  git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.c' '*.cc' | xargs -0 -r -n 40 -P "$(nproc)" "$format" "$@"
}

format_all() { each_file -i --style=file; }

check() {
  local reports unformatted
  reports="$(mktemp -d)"
  # --dry-run reports each place that would change as "<file>:<line>:<col>: error: …" (and exits
  # non-zero). Each batch writes its own report, so parallel batches never interleave lines.
  git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.c' '*.cc' |
    xargs -0 -r -n 40 -P "$(nproc)" sh -c '"$0" --dry-run -Werror --ferror-limit=1 --style=file "$@" \
      > "$(mktemp -p "'"$reports"'")" 2>&1 || true' "$format"
  unformatted="$(cat "$reports"/* 2>/dev/null | sed -n 's/^\([^ ].*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)"
  rm -rf "$reports"
  if [[ -n "$unformatted" ]]; then
    echo "format: not formatted (run scripts/format.sh):"
    sed "s|^$repo/||; s|^|  |" <<< "$unformatted"
    return 1
  fi
}

adopt() {
  if [[ -n "$(git status --porcelain)" ]]; then
    echo "format: the worktree has changes; --adopt needs a clean checkout" >&2
    return 2
  fi
  format_all
  if [[ -z "$(git status --porcelain)" ]]; then
    echo "format: the tree is already formatted"
  else
    git commit -q -am "Format the whole tree with .clang-format"
    local formatted
    formatted="$(git rev-parse HEAD)"
    printf '# The whole-tree formatting commit: git blame looks through it.\n%s\n' "$formatted" \
      >> .git-blame-ignore-revs
    git add .git-blame-ignore-revs
  fi
  if ! grep -q 'scripts/format.sh" --check' .ci/run; then
    # Right after the shell options, so formatting is checked before the long test run.
    awk '{ print } /^set -euo pipefail$/ && !done {
           print "bash \"$(dirname \"$0\")/../scripts/format.sh\" --check"; done = 1 }' .ci/run > .ci/run.new
    grep -q 'scripts/format.sh" --check' .ci/run.new || { rm -f .ci/run.new; echo "format: .ci/run has no 'set -euo pipefail' line" >&2; return 2; }
    chmod --reference=.ci/run .ci/run.new
    mv .ci/run.new .ci/run
    git add .ci/run
  fi
  if ! git diff --cached --quiet; then
    git commit -q -m "CI checks the formatting; blame skips the formatting commit"
  fi
  check
  echo "format: done; 'git config blame.ignoreRevsFile .git-blame-ignore-revs' makes local blame skip it"
}

case "${1:-}" in
  "") format_all ;;
  --check) check ;;
  --adopt) adopt ;;
  *) echo "usage: scripts/format.sh [--check | --adopt]" >&2; exit 2 ;;
esac
