# Sourced by the build scripts: the options every build of ours is configured with.
# build_options: sets the array `build_options`. CI treats warnings as errors and keeps only line
# tables in its debug information (-g1): a third less compile time than full debug information,
# which counts on a machine of two cores, while a debugger or a profiler still names functions
# and lines. The flags are given either way, so a build folder never keeps the other kind's.
build_options() {
  local werror=OFF debug=-g
  if [[ "${CI:-}" == "true" ]]; then
    werror=ON debug=-g1
  fi
  build_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEILCASTER_WERROR="$werror"
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $debug -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $debug -DNDEBUG")
}
