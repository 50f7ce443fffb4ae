#pragma once
// What the platform tests ask of the system they run on, apart from the layer under test: implemented once for
// posix and once for Windows (support/posix, support/windows), so that the tests themselves stay portable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"

namespace platform_test {

// The folder of the running test program; the child program is built next to it.
std::filesystem::path program_directory();

// Wine's version when the tests run under Wine, nothing on a real system. Only a call that Wine is known not to
// implement may be skipped, and only there.
std::optional<std::string> wine_version();

// The system's own name of one of its error numbers: "Windows error 1359", "errno 2".
std::string error_number_name(int value);

// True while a process with that id runs (a posix zombie counts as ended).
bool process_alive(std::uint32_t pid);
// Ends a process left running by a test.
void end_process(std::uint32_t pid);

// The exit status of a child ended by ChildProcess::kill (posix: signal 9; Windows: exit code 1).
platform::ExitStatus killed_status();

// Sets a variable of the test program's own environment, which children inherit.
void set_environment(const std::string& name, const std::string& value);

// A file held open for reading while the test goes on, opened the way a reader that tolerates the file being
// replaced opens it (on Windows: sharing deletion, which a rename over the file needs).
class OpenForReading {
 public:
  explicit OpenForReading(const std::filesystem::path& path);
  ~OpenForReading();
  OpenForReading(const OpenForReading&) = delete;
  OpenForReading& operator=(const OpenForReading&) = delete;

  bool is_open() const;
  // Everything from the current position to the end of what the handle sees.
  std::string read_rest();

 private:
  std::intptr_t handle_;
};

}  // namespace platform_test
