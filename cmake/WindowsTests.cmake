# The Windows build: the platform layer and its tests (tests/platform), and the shell's system-command runner with
# its Windows tests, cross-built with MinGW and run under Wine.
# GoogleTest is built from the sources of Debian's googletest package (which names its targets GTest::gtest and
# GTest::gtest_main, as the native find_package does). Every test program runs through
# scripts/wine-run in a Wine prefix of this build folder's own, made on first use.
find_package(Threads REQUIRED)

set(ORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${ORVANE_GOOGLETEST_SOURCE}" googletest EXCLUDE_FROM_ALL SYSTEM)

set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/wine-run;${PROJECT_BINARY_DIR}/wine-prefix")

add_subdirectory(platform)
enable_testing()
include(GoogleTest)
add_subdirectory(tests/platform)

# The shell's runner of the system's own programs needs nothing but the platform layer; under Wine it runs the
# real cmd and reg.
add_library(orvane_hidden_command STATIC desktop/autostart/hidden_command.cpp)
target_link_libraries(orvane_hidden_command PUBLIC orvane_platform)
file(GLOB hidden_command_tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/desktop/autostart/windows/*_test.cpp")
add_executable(test_desktop_autostart_windows ${hidden_command_tests})
target_link_libraries(test_desktop_autostart_windows PRIVATE orvane_hidden_command GTest::gtest_main)
gtest_discover_tests(test_desktop_autostart_windows DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS desktop/autostart)
