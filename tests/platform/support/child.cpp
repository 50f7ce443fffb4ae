#include "tests/platform/support/child.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "platform/core_assets.h"
#include "tests/platform/support/this_system.h"

namespace platform_test {
namespace {

// Reads lines through `reader` until `keep_going` says no, the pipe ends, or `limit` passes.
template <typename KeepGoing>
void read_each_line(platform::PipeReader& reader, std::chrono::milliseconds limit, KeepGoing&& keep_going) {
  std::stop_source stop;
  std::jthread timer([&stop, limit](std::stop_token cancelled) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cancelled.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop.request_stop();
  });
  std::string line;
  std::error_code error;
  while (reader.read_line(line, stop.get_token(), error) == platform::PipeReader::Outcome::Line) {
    if (!keep_going(line)) return;
  }
}

}  // namespace

std::filesystem::path child_program() {
  return program_directory() / ("platform_child" + std::string(platform::executable_suffix()));
}

std::filesystem::path memory_child_program() {
  return program_directory() / ("platform_memory_child" + std::string(platform::executable_suffix()));
}

std::expected<platform::ChildProcess, std::error_code> start_child(
    const std::vector<std::string>& arguments, const std::filesystem::path& directory,
    const std::vector<std::pair<std::string, std::string>>& environment) {
  return platform::ChildProcess::spawn({child_program(), arguments, directory, environment});
}

std::string start_failure(const std::error_code& error) {
  return "the start failed with " + error_number_name(error.value()) + ": " + error.message();
}

std::vector<std::string> read_all_lines(platform::PipeReader& reader, std::chrono::milliseconds limit) {
  std::vector<std::string> lines;
  read_each_line(reader, limit, [&lines](const std::string& line) {
    lines.push_back(line);
    return true;
  });
  return lines;
}

std::vector<std::string> read_all_lines(std::optional<platform::PipeReader> reader, std::chrono::milliseconds limit) {
  if (!reader) {
    ADD_FAILURE() << "the pipe was taken before";
    return {};
  }
  return read_all_lines(*reader, limit);
}

std::vector<std::string> read_lines(platform::PipeReader& reader, std::size_t count, std::chrono::milliseconds limit) {
  std::vector<std::string> lines;
  if (count == 0) return lines;
  read_each_line(reader, limit, [&](const std::string& line) {
    lines.push_back(line);
    return lines.size() < count;
  });
  return lines;
}

bool wait_for_line(platform::PipeReader& reader, std::string_view line, std::chrono::milliseconds limit) {
  bool seen = false;
  read_each_line(reader, limit, [&](std::string_view read) {
    if (read.ends_with('\n')) read.remove_suffix(1);
    seen = read == line;
    return !seen;
  });
  return seen;
}

}  // namespace platform_test
