#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

// The signal handler may only write to a pipe; a thread reads it and makes the call.
int wake_pipe[2] = {-1, -1};

extern "C" void note_termination(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto written = write(wake_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void on_termination_request(std::function<void()> request) {
  static std::once_flag once;
  std::call_once(once, [&] {
    if (pipe2(wake_pipe, O_CLOEXEC) != 0) return;
    fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread([request = std::move(request)] {
      char byte = 0;
      for (;;) {
        const auto got = read(wake_pipe[0], &byte, 1);
        if (got == 1) request();
        if (got == 0 || (got < 0 && errno != EINTR)) return;
      }
    }).detach();
    struct sigaction action {};
    action.sa_handler = note_termination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  });
}

}  // namespace platform
