#pragma once
// Starting the child program (tests/platform/child) and reading what it writes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "tests/platform/support/hex_text.h"
#include "tests/support/lib/eventually.h"

namespace platform_test {

std::filesystem::path child_program();
// The child program that takes memory in steps (tests/platform/memory_child).
std::filesystem::path memory_child_program();

// Spawns the child program with these arguments in `directory` (the test's own when empty).
std::expected<platform::ChildProcess, std::error_code> start_child(
    const std::vector<std::string>& arguments, const std::filesystem::path& directory = {},
    const std::vector<std::pair<std::string, std::string>>& environment = {});

// What an assertion on a start prints when the start failed: "the start failed with Windows error 1359: <the
// system's text>", as a line of its own after the assertion's values (`ASSERT_TRUE(child.has_value()) <<
// start_failure(child.error())`). scripts/ctest-under-wine tells Wine's own start failure from any other failure
// by that line.
std::string start_failure(const std::error_code& error);

// Every line of a pipe until its end, or what came before the reader's own stop after `limit`.
std::vector<std::string> read_all_lines(platform::PipeReader& reader,
                                        std::chrono::milliseconds limit = orvane_test::kEventLimit);
// The same for a pipe taken from a child just for this (a missing one fails the test).
std::vector<std::string> read_all_lines(std::optional<platform::PipeReader> reader,
                                        std::chrono::milliseconds limit = orvane_test::kEventLimit);

// The next `count` lines, or fewer when the pipe ends or `limit` passes first.
std::vector<std::string> read_lines(platform::PipeReader& reader, std::size_t count,
                                    std::chrono::milliseconds limit = orvane_test::kEventLimit);

// Reads lines until one equals `line` (its line feed aside); false when the pipe ends or `limit` passes first.
bool wait_for_line(platform::PipeReader& reader, std::string_view line,
                   std::chrono::milliseconds limit = orvane_test::kEventLimit);

}  // namespace platform_test
