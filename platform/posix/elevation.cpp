#include "platform/elevation.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

// Linux without pidfds (before 5.3): the process is asked after it in short steps until it is gone.
ProcessWait poll_for_end(pid_t pid, std::chrono::milliseconds limit) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return ProcessWait::NotWaited;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return ProcessWait::Ended;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ProcessWait::TimedOut;
}

}  // namespace

std::expected<void, LaunchRefusal> launch_elevated(const ElevatedLaunch&) {
  return std::unexpected(LaunchRefusal{.declined_by_user = false, .code = ENOTSUP, .unsupported = true});
}

ProcessWait wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return ProcessWait::NotWaited;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (pidfd < 0) {
    if (errno == ENOSYS) return poll_for_end(static_cast<pid_t>(pid), limit);
    return ProcessWait::NotWaited;
  }
  pollfd ready{pidfd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ProcessWait outcome = ProcessWait::TimedOut;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    const int result = poll(&ready, 1, static_cast<int>(left.count()));
    if (result > 0) {
      outcome = ProcessWait::Ended;
      break;
    }
    if (result == 0 || errno != EINTR) break;
  }
  close(pidfd);
  return outcome;
}

}  // namespace platform
