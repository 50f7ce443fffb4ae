# The Windows build: the platform layer and its tests (tests/platform), cross-built with MinGW and run under Wine.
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
