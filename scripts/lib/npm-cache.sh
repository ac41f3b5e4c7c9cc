# Sourced by the scripts: fetches registry package tarballs into a cache folder, once.
# The registry is whatever the npm client is configured to use; nothing is installed and no
# package script runs.

# npm_tarball_name PACKAGE: the file name `npm pack PACKAGE` writes ("@scope/name@1.2" -> "scope-name-1.2.tgz").
npm_tarball_name() {
  local name="${1#@}"
  name="${name//\//-}"
  printf '%s.tgz' "${name/@/-}"
}

# npm_fetch PACKAGE CACHE: prints the path of PACKAGE's tarball in CACHE, downloading it when it is not
# there yet. The download lands in a temporary folder first, so an interrupted run never leaves a
# half-written tarball under the final name.
npm_fetch() {
  local package="$1" cache="$2"
  local file
  file="$cache/$(npm_tarball_name "$package")"
  if [[ -s "$file" ]]; then
    printf '%s\n' "$file"
    return 0
  fi
  mkdir -p "$cache"
  local incoming
  incoming="$(mktemp -d "$cache/.incoming.XXXXXX")"
  if ! npm pack --silent --ignore-scripts --pack-destination "$incoming" "$package" >/dev/null; then
    rm -rf "$incoming"
    printf 'npm pack %s failed\n' "$package" >&2
    return 1
  fi
  if [[ ! -s "$incoming/${file##*/}" ]]; then
    rm -rf "$incoming"
    printf 'npm pack %s did not write %s\n' "$package" "${file##*/}" >&2
    return 1
  fi
  mv "$incoming/${file##*/}" "$file"
  rm -rf "$incoming"
  printf '%s\n' "$file"
}
