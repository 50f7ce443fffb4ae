/*
 * Output goes straight to the file descriptors through one write loop, which the SIGINT handlers
 * share, so no text waits in a stdio buffer when a handler ends the process.
 */
#include "tests/platform/child/system.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace platform_child {
namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Keeps to write and _exit, which are async-signal-safe; exit would run atexit handlers and flush
// stdio in the middle of whatever was interrupted.
void exit_on_stop(int) {
  write_all(STDOUT_FILENO, "stopped\n");
  ::_exit(0);
}

void report_ignored_stop(int) { write_all(STDOUT_FILENO, "ignored\n"); }

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::optional<std::string> environment_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return value;
}

void write_bytes(Stream stream, std::string_view bytes) {
  write_all(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO, bytes);
}

void answer_stop_requests(StopAnswer answer) {
  struct sigaction action {};
  action.sa_handler = answer == StopAnswer::Exit ? exit_on_stop : report_ignored_stop;
  // A write interrupted by an ignored stop resumes instead of failing with EINTR, at which
  // write_all would give up.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace platform_child
