# The library's tests, run under Wine: a test host that plays the system's camera stack and a
# frame writer that plays the program. The library, its test host and the frame writer lie side
# by side in bin/, as the host loads the library from its own folder.
mingw_wine_tests()

add_executable(camera_frame_writer tests/wine/frame_writer.cpp)
target_link_libraries(camera_frame_writer PRIVATE camera_portable)
target_link_options(camera_frame_writer PRIVATE ${static_runtime})
mingw_warnings(camera_frame_writer)

file(GLOB camera_test_sources CONFIGURE_DEPENDS tests/wine/*_tests.cpp)
# media_types.cpp is also built in to make its type creation fail, which Media Foundation never does here.
add_executable(camera_tests ${camera_test_sources} tests/wine/camera_host.cpp tests/wine/test_main.cpp
               src/source/media_types.cpp)
target_include_directories(camera_tests PRIVATE src tests/wine)
target_link_libraries(camera_tests PRIVATE camera_portable GTest::gtest mfplat mfuuid ole32 advapi32 uuid)
target_link_options(camera_tests PRIVATE ${static_runtime})
mingw_warnings(camera_tests)
add_dependencies(camera_tests veilcaster_camera camera_frame_writer)

# One Wine process for all cases: they share the one named frame section, so they never run in
# parallel anyway, and each Wine start costs about a second.
add_test(NAME camera_tests COMMAND camera_tests)
set_tests_properties(camera_tests PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
