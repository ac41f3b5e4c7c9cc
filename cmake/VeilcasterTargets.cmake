# Helpers that give every component the same shape:
#   libs/<name>/include/veilcaster/<name>/...   public headers
#   libs/<name>/src/...                         sources (found recursively)
#   libs/<name>/tests/...                       GoogleTest sources (found recursively)

# veilcaster_library(<target> [DEPS <targets...>] [TEST_DEPS <targets...>] [TEST_PROPERTIES <props...>])
# Builds the static library from src/ and, when tests are on, <target>_tests from tests/.
# TEST_PROPERTIES are set on every test of <target>_tests (for example a RESOURCE_LOCK).
function(veilcaster_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;TEST_PROPERTIES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  # The Windows files of a seam are built by the cross project in windows/.
  list(FILTER sources EXCLUDE REGEX "/windows_[^/]*$")
  if(NOT sources)
    return()  # the component has no code yet
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(VEILCASTER_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    list(FILTER test_sources EXCLUDE REGEX "/windows_[^/]*$")
    if(test_sources)
      veilcaster_test(${target}_tests SOURCES ${test_sources} DEPS ${target} ${ARG_TEST_DEPS}
                      PROPERTIES ${ARG_TEST_PROPERTIES})
      target_include_directories(${target}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    endif()
  endif()
endfunction()

# veilcaster_test(<target> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>] [PROPERTIES <props...>])
# A GoogleTest program whose tests CTest discovers one by one.
function(veilcaster_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(TARGET veilcaster_test_support)
    target_link_libraries(${target} PRIVATE veilcaster_test_support)
  endif()
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  list(APPEND properties ${ARG_PROPERTIES})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# veilcaster_benchmark(<target> SOURCES <files...> DEPS <targets...>)
function(veilcaster_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
