# The Windows build's tests, cross-built with MinGW and run under Wine (scripts/check-windows): the platform
# layer's (tests/platform) and those of core/ and desktop/ that need no display, no Linux-only tool and no v2ray,
# one program per folder as in the Linux build, with the tests of a windows/ folder added to their parent's.
# GoogleTest is built from the sources of Debian's googletest package (which names its targets GTest::gtest and
# GTest::gtest_main, as the native find_package does). Every test program runs through scripts/wine-run in a Wine
# prefix of this build folder's own, made on first use, whose user folder has Cyrillic letters and a space.
set(ORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${ORVANE_GOOGLETEST_SOURCE}" googletest EXCLUDE_FROM_ALL SYSTEM)

set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/wine-run;${PROJECT_BINARY_DIR}/wine-prefix")

enable_testing()
include(GoogleTest)
add_subdirectory(tests/platform)
# The Windows implementations and their tests were written file by file (headers in a set order, helpers of the
# same name); the unity batches are for the portable code above them.
set_target_properties(orvane_platform orvane_platform_test_support platform_child test_platform PROPERTIES
  UNITY_BUILD OFF)

set(tests_root "${PROJECT_SOURCE_DIR}/tests")

# The tests left out, by group, with the reason. Paths are relative to tests/.
set(windows_excluded_support
  # Linux network namespaces (unshare) and the v2ray server as a far end, or as the core.
  support/lib/network_namespace.cpp support/lib/v2ray_server.cpp support/lib/provider_document_run.cpp
  # The real minisign program signs the test installers; Debian has no Windows build of it.
  support/lib/minisign_tool.cpp
  # Raw sockets with the Linux kernel's answers to a full accept queue and to a bound, unlistened port.
  support/lib/tcp_ports.cpp support/lib/reserved_port.cpp support/lib/raw_http_server.cpp
  # The stand-in core installed by a symlink and processes seen through /proc; the stand-in application on them.
  support/lib/scratch.cpp support/lib/stand_in_app.cpp support/lib/tray_fixture.cpp
  # Linux versions of helpers whose Windows versions are in support/lib/windows.
  support/lib/immutable_file.cpp)
set(windows_excluded_tests
  # The stand-in core (tests/support/bin) as the running Xray and sing-box: a Linux program of the native build.
  core/app/readiness_test.cpp core/app/subscription_route_test.cpp core/app/outside_documents_test.cpp
  core/connection/connection_fixture.cpp
  core/connection/connect_test.cpp core/connection/health_test.cpp core/connection/core_fixture.cpp
  core/connection/connect_document_refusals_test.cpp core/connection/connect_ports_test.cpp
  core/connection/core_process_test.cpp core/connection/stopping_test.cpp core/connection/core_install_test.cpp
  core/connection/core_version_probe_test.cpp desktop/dispatcher_fixture.cpp desktop/dispatcher_test.cpp
  desktop/update_commands_test.cpp
  # The kernel-level ports and raw servers above (tcp_ports, reserved_port, raw_http_server).
  core/app/auto_connect_test.cpp core/app/ping_profiles_test.cpp core/app/probe_fixture.cpp
  core/app/subscription_refresh_test.cpp core/app/subscription_secrets_test.cpp
  core/connection/server_probe_test.cpp core/connection/local_ports_test.cpp core/import/subscription_download_test.cpp
  core/net/http_client_test.cpp
  core/net/http_response_head_test.cpp
  # A child made by fork(), which Windows does not have (a crash in the middle of a write; the UUID pool after it).
  core/storage/store_crash_test.cpp core/base/uuid_pool_test.cpp
  # A full disk and a lack of file handles simulated by resource limits (setrlimit), which Windows does not have.
  core/storage/migration_test.cpp core/storage/store_test.cpp core/storage/atomic_write_test.cpp
  core/storage/device_test.cpp
  # The real minisign program (signing the installers of the update tests).
  desktop/update/minisign_test.cpp desktop/update/release_manifest_test.cpp desktop/update/update_fixture.cpp
  desktop/update/update_check_test.cpp desktop/update/update_install_test.cpp
  # The stand-in core and /proc through the scratch helpers.
  desktop/autostart/autostart_sync_test.cpp desktop/autostart/task_scheduler_test.cpp
  desktop/entry/platform_entry_test.cpp desktop/startup/disconnect_on_exit_test.cpp
  desktop/startup/connect_on_launch_test.cpp desktop/tray/status_publisher_test.cpp desktop/tray/tray_toggle_test.cpp
  # Linux's own: the XDG autostart entry, and sh as the program the runner starts (windows/ has its own tests).
  desktop/autostart/desktop_entry_test.cpp desktop/autostart/hidden_command_test.cpp
  # The page build of ui/ (npm and the Linux packer of tools/) compared with the embedded table.
  desktop/page/assets/page_server_test.cpp)
# Single cases left out, as GoogleTest filter patterns.
set(windows_excluded_cases
  # Posix file modes.
  ExtractCoreArchive.TheProgramGetsMode0755
  # A symbolic link to the core: libstdc++ for MinGW does not implement std::filesystem::create_symlink (ENOSYS).
  CoreInstalled.LinksAreFollowed)
list(JOIN windows_excluded_cases ":" excluded_cases)
list(TRANSFORM windows_excluded_support PREPEND "${tests_root}/")
list(TRANSFORM windows_excluded_tests PREPEND "${tests_root}/")
# A file moved or renamed would otherwise come back into the build unnoticed, or leave a stale line here.
foreach(excluded IN LISTS windows_excluded_support windows_excluded_tests)
  if(NOT EXISTS "${excluded}")
    message(FATAL_ERROR "${excluded}, left out of the Windows build, does not exist: update cmake/WindowsTests.cmake")
  endif()
endforeach()

file(GLOB support_sources CONFIGURE_DEPENDS "${tests_root}/support/lib/*.cpp" "${tests_root}/support/lib/windows/*.cpp")
list(REMOVE_ITEM support_sources ${windows_excluded_support})
add_library(orvane_test_support STATIC ${support_sources})
target_link_libraries(orvane_test_support PUBLIC orvane_core orvane_desktop GTest::gtest GTest::gmock
  OpenSSL::SSL OpenSSL::Crypto CURL::libcurl LibArchive::LibArchive ZLIB::ZLIB PkgConfig::BROTLI)
# The tests' data folder as Wine sees the Linux file system (its drive Z:); cpp-httplib with the same features
# as Debian's Linux build.
target_compile_definitions(orvane_test_support PUBLIC
  ORVANE_TEST_DATA_DIR="Z:${tests_root}"
  ORVANE_SUPPORT_BIN_DIR="Z:${CMAKE_CURRENT_BINARY_DIR}/tests/support/bin"
  CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)

file(GLOB_RECURSE test_files CONFIGURE_DEPENDS "${tests_root}/core/*.cpp" "${tests_root}/desktop/*.cpp")
list(REMOVE_ITEM test_files ${windows_excluded_tests})
set(test_dirs "")
foreach(test_file IN LISTS test_files)
  get_filename_component(dir "${test_file}" DIRECTORY)
  string(REGEX REPLACE "/windows$" "" dir "${dir}")
  list(APPEND test_dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES test_dirs)

foreach(dir IN LISTS test_dirs)
  file(RELATIVE_PATH relative "${tests_root}" "${dir}")
  string(REPLACE "/" "_" name "test_${relative}")
  set(sources ${test_files})
  list(FILTER sources INCLUDE REGEX "^${dir}/(windows/)?[^/]+$")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE orvane_test_support GTest::gtest_main)
  # Without some of its files a folder's unity batches differ from the Linux build's, and two files of one batch
  # may define the same helper name; the tests compile one by one.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  # One CTest test per program, not per case: every start of a program under Wine costs about a second.
  add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${excluded_cases})
  set_tests_properties(${name} PROPERTIES LABELS "${relative}")
endforeach()
