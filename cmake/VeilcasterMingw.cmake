# What the two mingw-w64 projects share, windows/ (the libraries) and apps/windows-camera/ (the
# camera library): both are configured with -DCMAKE_TOOLCHAIN_FILE=<repo>/cmake/mingw-w64-x86_64.cmake
# and run their tests under Wine as CTest's cross-compiling emulator.
if(NOT WIN32)
  message(FATAL_ERROR "Build this project with the mingw-w64 toolchain file (cmake/mingw-w64-x86_64.cmake)")
endif()

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
option(VEILCASTER_WERROR "Treat warnings as errors" OFF)

# Every program in one folder, so the tests find each other's files (and a host its library) as
# the program would.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
# Only system DLLs at run time: the C and C++ runtimes and winpthread are linked in.
set(static_runtime -static -static-libgcc -static-libstdc++)

set(veilcaster_mingw_dir "${CMAKE_CURRENT_LIST_DIR}")

# mingw_warnings(<target>): our targets get the project's warnings; the GoogleTest build does not.
function(mingw_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${VEILCASTER_WERROR}>:-Werror>)
endfunction()

# mingw_wine_tests(): every test program is started through Wine, in the build's own prefix
# (build/wine-prefix, set up and taken down by the tests of the fixture "wine"); GoogleTest is
# built on Win32 threads. A macro: `wine` and the emulator are set in the caller's scope.
macro(mingw_wine_tests)
  set(wine_prefix "${CMAKE_BINARY_DIR}/wine-prefix")
  configure_file("${veilcaster_mingw_dir}/wine.sh.in" "${CMAKE_BINARY_DIR}/wine.sh" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  set(wine "${CMAKE_BINARY_DIR}/wine.sh")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${wine};run")
  set(gtest_disable_pthreads ON CACHE BOOL "GoogleTest uses Win32 threads here" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

  add_test(NAME wine_prefix_up COMMAND "${wine}" prefix-up)
  add_test(NAME wine_prefix_down COMMAND "${wine}" prefix-down)
  set_tests_properties(wine_prefix_up PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
  set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine)
endmacro()
