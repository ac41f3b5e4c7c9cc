# The library's tests, run under Wine: a test host that plays the system's camera stack and a
# frame writer that plays the program.
set(wine_prefix "${CMAKE_BINARY_DIR}/wine-prefix")
configure_file(cmake/wine.sh.in "${CMAKE_BINARY_DIR}/wine.sh" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
set(wine "${CMAKE_BINARY_DIR}/wine.sh")
# Every test program below is started through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${wine};run")

set(gtest_disable_pthreads ON CACHE BOOL "GoogleTest uses Win32 threads here" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

add_executable(camera_frame_writer tests/wine/frame_writer.cpp)
target_link_libraries(camera_frame_writer PRIVATE camera_portable)
target_link_options(camera_frame_writer PRIVATE ${static_runtime})
camera_warnings(camera_frame_writer)

file(GLOB camera_test_sources CONFIGURE_DEPENDS tests/wine/*_tests.cpp)
# media_types.cpp is also built in to make its type creation fail, which Media Foundation never does here.
add_executable(camera_tests ${camera_test_sources} tests/wine/camera_host.cpp tests/wine/test_main.cpp
               src/source/media_types.cpp)
target_include_directories(camera_tests PRIVATE src tests/wine)
target_link_libraries(camera_tests PRIVATE camera_portable GTest::gtest mfplat mfuuid ole32 advapi32 uuid)
target_link_options(camera_tests PRIVATE ${static_runtime})
camera_warnings(camera_tests)
add_dependencies(camera_tests veilcaster_camera camera_frame_writer)

add_test(NAME wine_prefix_up COMMAND "${wine}" prefix-up)
add_test(NAME wine_prefix_down COMMAND "${wine}" prefix-down)
set_tests_properties(wine_prefix_up PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine)

# One Wine process for all cases: they share the one named frame section, so they never run in
# parallel anyway, and each Wine start costs about a second.
add_test(NAME camera_tests COMMAND camera_tests)
set_tests_properties(camera_tests PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
