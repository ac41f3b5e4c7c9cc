# Sourced by setup.sh (after debian-next.sh): fetches a Debian source package of this machine's
# own release through a private apt configuration made from the machine's sources with their
# type changed to deb-src, so the system's sources, package lists and caches stay as they are.

# debian_source_fetch PACKAGE WORKDIR: unpacks PACKAGE's source into WORKDIR/source and prints
# the unpacked folder. WORKDIR holds the private sources, lists and cache.
debian_source_fetch() {
  local package="$1" work="$2"
  local codename
  codename="$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")"
  if [[ -z "$codename" ]]; then
    echo "cannot tell this machine's Debian release (no VERSION_CODENAME in /etc/os-release)" >&2
    return 1
  fi
  local list parts
  eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
  rm -rf "$work/etc" "$work/source"
  mkdir -p "$work/etc/sources.list.d" "$work/etc/preferences.d" "$work/lists/partial" \
    "$work/cache/archives/partial" "$work/source"
  {
    [[ -f "$list" ]] && _next_one_line_entries "$codename" "$codename" < "$list"
    local file
    for file in "$parts"*.list; do
      [[ -f "$file" ]] && _next_one_line_entries "$codename" "$codename" < "$file"
    done
  } | sed 's/^deb /deb-src /' > "$work/etc/sources.list"
  {
    local file
    for file in "$parts"*.sources; do
      [[ -f "$file" ]] && _next_deb822_entries "$codename" "$codename" < "$file"
    done
  } | sed 's/^Types: deb$/Types: deb-src/' > "$work/etc/sources.list.d/source.sources"
  if [[ ! -s "$work/etc/sources.list" && ! -s "$work/etc/sources.list.d/source.sources" ]]; then
    echo "no apt source of this machine names the suite $codename" >&2
    return 1
  fi
  local apt_options=(
    -o "Dir::Etc::SourceList=$work/etc/sources.list"
    -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
    -o "Dir::Etc::Preferences=$work/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$work/etc/preferences.d"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
  )
  apt-get -q "${apt_options[@]}" update >&2
  if id _apt >/dev/null 2>&1; then
    chown _apt "$work/source"
  fi
  (cd "$work/source" && apt-get -q "${apt_options[@]}" source --download-only "$package" >&2)
  local dsc=("$work/source/${package}_"*.dsc)
  if [[ ! -f "${dsc[0]}" ]]; then
    echo "apt-get source $package wrote no .dsc" >&2
    return 1
  fi
  (cd "$work/source" && dpkg-source --no-check -x "${dsc[0]##*/}" unpacked >&2)
  printf '%s\n' "$work/source/unpacked"
}
