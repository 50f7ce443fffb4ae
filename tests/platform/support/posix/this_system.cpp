/*
 * Answers the tests' questions about a Linux system through /proc, signals and plain file
 * descriptors. Nothing is cached: each call asks the system again, and OpenForReading owns one
 * descriptor from constructor to destructor.
 */
#include "tests/platform/support/this_system.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

namespace platform_test {

std::filesystem::path program_directory() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

std::optional<std::string> wine_version() { return std::nullopt; }

std::string error_number_name(int value) { return "errno " + std::to_string(value); }

bool process_alive(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // A process that is gone has no stat file, so the failed read means it has ended.
  if (!std::getline(stat, line)) return false;
  // The state follows the parenthesised command name, which may itself contain ") ".
  const auto name_end = line.rfind(") ");
  // In "42 (a) b) S 1" the last ") " is at index 8, so the state is the S at index 10.
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

void end_process(std::uint32_t pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); }

platform::ExitStatus killed_status() { return {std::nullopt, SIGKILL}; }

void set_environment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

OpenForReading::OpenForReading(const std::filesystem::path& path) : handle_(::open(path.c_str(), O_RDONLY)) {}

OpenForReading::~OpenForReading() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool OpenForReading::is_open() const { return handle_ >= 0; }

std::string OpenForReading::read_rest() {
  std::string content;
  char buffer[4096];
  ssize_t got = 0;
  // Zero at the end of the file and -1 on an error both end the loop.
  while ((got = ::read(static_cast<int>(handle_), buffer, sizeof buffer)) > 0) {
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace platform_test
