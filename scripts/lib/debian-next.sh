# Sourced by setup.sh: fetches a package of another Debian release through a private apt
# configuration built from the machine's own sources, so the system's sources, package lists and
# caches stay as they are.

# One-line entries ("deb [options] URI SUITE COMPONENTS...") whose suite is exactly $from, with
# the suite changed to $to.
_next_one_line_entries() {
  awk -v from="$1" -v to="$2" '
    { sub(/#.*/, "") }
    $1 != "deb" { next }
    {
      options = ""; i = 2
      if ($2 ~ /^\[/) {
        while (i < NF && $i !~ /\]$/) { options = options " " $i; i++ }
        options = options " " $i; i++
      }
      if ($(i + 1) != from) next
      line = "deb" options " " $i " " to
      for (j = i + 2; j <= NF; j++) line = line " " $j
      print line
    }'
}

# deb822 stanzas that are enabled, carry binary packages and list $from among their suites,
# reduced to that one suite changed to $to; every other field (URIs, Components, Signed-By with
# an inline key, Architectures, ...) is kept as it was.
_next_deb822_entries() {
  awk -v from="$1" -v to="$2" '
    BEGIN { RS = ""; FS = "\n" }
    function has_word(text, word,   n, words, k) {
      n = split(text, words, /[[:space:]]+/)
      for (k = 1; k <= n; k++) if (words[k] == word) return 1
      return 0
    }
    {
      kept = ""; types = ""; suites = ""; enabled = "yes"; field = ""
      for (l = 1; l <= NF; l++) {
        line = $l
        if (line ~ /^#/) continue
        if (line ~ /^[[:space:]]/) {
          if (field == "types") types = types " " line
          else if (field == "suites") suites = suites " " line
          else kept = kept line "\n"
          continue
        }
        field = tolower(substr(line, 1, index(line, ":") - 1))
        value = substr(line, index(line, ":") + 1)
        if (field == "types") types = value
        else if (field == "suites") suites = value
        else {
          if (field == "enabled") enabled = tolower(value)
          kept = kept line "\n"
        }
      }
      gsub(/[[:space:]]/, "", enabled)
      if (enabled == "no" || !has_word(types, "deb") || !has_word(suites, from)) next
      printf "Types: deb\nSuites: %s\n%s\n", to, kept
    }'
}

# debian_next_download PACKAGE NEXT_SUITE WORKDIR: downloads PACKAGE's .deb from NEXT_SUITE into
# WORKDIR/downloads and prints its path. WORKDIR holds the private sources, lists and cache.
debian_next_download() {
  local package="$1" next="$2" work="$3"
  local codename
  codename="$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")"
  if [[ -z "$codename" ]]; then
    echo "cannot tell this machine's Debian release (no VERSION_CODENAME in /etc/os-release)" >&2
    return 1
  fi

  local list parts
  eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
  rm -rf "$work/etc"
  mkdir -p "$work/etc/sources.list.d" "$work/etc/preferences.d" "$work/lists/partial" \
    "$work/cache/archives/partial" "$work/downloads"
  {
    [[ -f "$list" ]] && _next_one_line_entries "$codename" "$next" < "$list"
    local file
    for file in "$parts"*.list; do
      [[ -f "$file" ]] && _next_one_line_entries "$codename" "$next" < "$file"
    done
  } > "$work/etc/sources.list"
  {
    local file
    for file in "$parts"*.sources; do
      [[ -f "$file" ]] && _next_deb822_entries "$codename" "$next" < "$file"
    done
  } > "$work/etc/sources.list.d/next.sources"
  if [[ ! -s "$work/etc/sources.list" && ! -s "$work/etc/sources.list.d/next.sources" ]]; then
    echo "no apt source of this machine names the suite $codename; cannot derive $next from it" >&2
    return 1
  fi

  # The machine's own pinning is left out (it may hold the next release back); its apt.conf.d
  # stays in force, so proxies and similar settings still apply.
  local apt_options=(
    -o "Dir::Etc::SourceList=$work/etc/sources.list"
    -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
    -o "Dir::Etc::Preferences=$work/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$work/etc/preferences.d"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
  )
  apt-get -q "${apt_options[@]}" update >&2
  # apt's download step runs as its own unprivileged user, which must be able to write here.
  rm -f "$work/downloads/"*.deb
  if id _apt >/dev/null 2>&1; then
    chown _apt "$work/downloads"
  fi
  (cd "$work/downloads" && apt-get -q "${apt_options[@]}" download "$package" >&2)
  local debs=("$work/downloads/${package}_"*.deb)
  if [[ ! -f "${debs[0]}" ]]; then
    echo "apt-get download $package from $next wrote no package" >&2
    return 1
  fi
  printf '%s\n' "${debs[0]}"
}
