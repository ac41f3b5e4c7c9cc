# Sourced by the build scripts: a compiler cache keyed on paths relative to the checkout, so
# clones in other folders share it. Debug info then names the first clone's folders; builds in
# other clones still hit the cache.
# compiler_cache_launcher REPO: sets the array `launcher` to the CMake options that put ccache in
# front of the compilers (empty where ccache is missing).
compiler_cache_launcher() {
  launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$1}" CCACHE_DIR="${CCACHE_DIR:-/var/cache/ccache}" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
}
