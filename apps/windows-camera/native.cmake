# Included by the top-level build, before its components. The camera library itself is its own
# cross-built project (CMakeLists.txt here); this file tests its platform-free code natively and
# runs its Wine tests as one test of the main build, which configures, builds and runs the cross
# project. What both cameras serve (libs/vcam/frame_server) is built and tested with libs/vcam.
set(camera_dir "${CMAKE_CURRENT_LIST_DIR}")

file(GLOB camera_portable_sources CONFIGURE_DEPENDS "${camera_dir}/portable/*.cpp")
add_library(veilcaster_camera_portable STATIC ${camera_portable_sources})
target_include_directories(veilcaster_camera_portable PUBLIC "${camera_dir}/portable")

if(NOT VEILCASTER_TESTS)
  return()
endif()

file(GLOB camera_native_tests CONFIGURE_DEPENDS "${camera_dir}/tests/native/*.cpp")
veilcaster_test(veilcaster_camera_portable_tests SOURCES ${camera_native_tests} DEPS veilcaster_camera_portable)

# The cross project is built with this build's compiler cache and flags: built without them, it
# was compiled anew in every clean clone, with full debug information: about 12 CPU-minutes.
string(TOUPPER "${CMAKE_BUILD_TYPE}" camera_build_type)
set(camera_build_options
    "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake"
    "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}" "-DVEILCASTER_WERROR=${VEILCASTER_WERROR}")
foreach(language IN ITEMS C CXX)
  if(CMAKE_${language}_COMPILER_LAUNCHER)
    list(APPEND camera_build_options "-DCMAKE_${language}_COMPILER_LAUNCHER=${CMAKE_${language}_COMPILER_LAUNCHER}")
  endif()
  if(camera_build_type)
    set(flags_variable "CMAKE_${language}_FLAGS_${camera_build_type}")
    list(APPEND camera_build_options "-D${flags_variable}=${${flags_variable}}")
  endif()
endforeach()
add_test(NAME veilcaster_camera_wine
  COMMAND "${CMAKE_CTEST_COMMAND}" --build-and-test "${camera_dir}" "${CMAKE_CURRENT_BINARY_DIR}/windows-camera"
          --build-generator Ninja --build-noclean --build-options ${camera_build_options}
          --test-command "${CMAKE_CTEST_COMMAND}" --output-on-failure)
# The library's tests check sample pacing against the clock: they take turns with the engine's
# real-time tests rather than compete with them for the processors.
set_tests_properties(veilcaster_camera_wine PROPERTIES TIMEOUT 900 LABELS wine RESOURCE_LOCK real_time)
