#!/usr/bin/env bash
# install-body-model.sh FILE fast|accurate MODELS: checks a body-part detector with
# veilcaster-check-body-model at the input sizes the Model setting feeds first (a 16:9 picture)
# and installs it into MODELS as 320n.onnx ("Fast") or 640m.onnx ("Accurate" and "Max").
# Nothing is written when the check fails. The checker is $VEILCASTER_BODY_MODEL_CHECK, else
# the one of this checkout's build (built here when it is not yet).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
file="$1" for_model="$2" models="$3"
say() { printf 'fetch-models: %s\n' "$*"; }
refuse() {
  say "$* Nothing was installed."
  exit 1
}

case "$for_model" in
  fast) target=320n.onnx sizes=(640 352) settings='Model "Fast"' ;;
  accurate) target=640m.onnx sizes=(1024 576 1280 704) settings='Models "Accurate" and "Max"' ;;
  *) refuse "--for takes fast or accurate, not '$for_model'." ;;
esac
[[ -f "$file" ]] || refuse "$file is not a file."
[[ -r "$file" ]] || refuse "$file cannot be read."

checker="${VEILCASTER_BODY_MODEL_CHECK:-}"
if [[ -z "$checker" ]]; then
  build="${VEILCASTER_BUILD:-$repo/build}"
  checker="$build/libs/detect/veilcaster-check-body-model"
  if [[ ! -x "$checker" ]]; then
    say "building the model checker in $build"
    [[ -f "$build/CMakeCache.txt" ]] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target veilcaster-check-body-model >/dev/null
  fi
fi

status=0
verdict="$("$checker" "$file" "${sizes[@]}")" || status=$?
if [[ $status -ne 0 ]]; then
  [[ -n "$verdict" ]] || verdict="the model checker failed (exit status $status)."
  refuse "$file does not fit: ${verdict%.}."
fi

mkdir -p "$models"
temporary="$models/.$target.tmp"
cp "$file" "$temporary"
mv -f "$temporary" "$models/$target"
say "checked $file: $verdict"
say "installed it as $models/$target for $settings"
