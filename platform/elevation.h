#pragma once
// Starting this program again with administrator rights, and waiting for an earlier copy of it to end.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace platform {

struct ElevatedLaunch {
  std::filesystem::path executable;
  // One command-line text, each argument already quoted for the Windows command-line parser.
  std::string parameters;
  std::filesystem::path working_directory;
};

struct LaunchRefusal {
  // The user said no at the consent prompt.
  bool declined_by_user = false;
  // The system's error code (Windows: GetLastError; posix: errno).
  std::uint32_t code = 0;
  // This system has no such request at all (posix).
  bool unsupported = false;
};

// Windows: ShellExecuteExW with the verb "runas". Posix has no such request: it always refuses (ENOTSUP), and the
// caller goes on without the rights.
std::expected<void, LaunchRefusal> launch_elevated(const ElevatedLaunch& launch);

enum class ProcessWait {
  NotWaited,  // no such process, or it could not be opened for waiting
  Ended,
  TimedOut,
};

// Waits at most `limit` for the process with this id to end. Windows: OpenProcess(SYNCHRONIZE) and
// WaitForSingleObject; Linux: a pidfd, polled.
ProcessWait wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit);

}  // namespace platform
