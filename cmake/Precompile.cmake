# Precompiled headers: the standard library and the heavy library headers (nlohmann, fmt, spdlog; gtest for the
# tests) are compiled once per build instead of once per file. Two header sets, each built by its own small target;
# every other target reuses one of them, so their compile options stay the same as the set's.
set(orvane_pch_std_headers
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <expected> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread> <utility> <variant>
  <vector>)
set(orvane_pch_core_headers ${orvane_pch_std_headers} <nlohmann/json.hpp> <fmt/format.h> <spdlog/spdlog.h>)

function(orvane_pch_target name)
  cmake_parse_arguments(PARSE_ARGV 1 pch "" "" "HEADERS;LINK")
  set(source "${CMAKE_BINARY_DIR}/${name}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Only carries the precompiled header.\n")
  endif()
  add_library(${name} OBJECT "${source}")
  target_link_libraries(${name} PRIVATE orvane_options ${pch_LINK})
  target_compile_definitions(${name} PRIVATE SPDLOG_FMT_EXTERNAL)
  target_precompile_headers(${name} PRIVATE ${pch_HEADERS})
endfunction()

orvane_pch_target(orvane_pch_core HEADERS ${orvane_pch_core_headers}
  LINK nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog)

# orvane_precompile(<target> [TEST]): the target compiles against the core header set, or with TEST against the
# test set (core set plus gtest and gmock; created by tests/CMakeLists.txt, which finds GTest).
function(orvane_precompile target)
  cmake_parse_arguments(PARSE_ARGV 1 pch "TEST" "" "")
  if(pch_TEST)
    target_precompile_headers(${target} REUSE_FROM orvane_pch_test)
  else()
    target_precompile_headers(${target} REUSE_FROM orvane_pch_core)
  endif()
endfunction()
