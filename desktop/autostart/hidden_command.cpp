#include "desktop/autostart/hidden_command.h"

#include <optional>
#include <thread>

#include "platform/process.h"
#include "platform/system_programs.h"

namespace orvane {
namespace {

// Reads the pipe to its end so the program never blocks on a full one; what it says is not needed.
std::jthread drain(std::optional<platform::PipeReader> pipe) {
  return std::jthread([pipe = std::move(pipe)](std::stop_token stop) mutable {
    if (!pipe) return;
    std::string line;
    std::error_code error;
    while (pipe->read_line(line, stop, error) == platform::PipeReader::Outcome::Line) {
    }
  });
}

}  // namespace

bool run_hidden_command(std::string_view program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit) {
  const std::optional<std::filesystem::path> executable = platform::system_program(program);
  if (!executable) return false;
  auto child = platform::ChildProcess::spawn({.executable = *executable, .arguments = arguments});
  if (!child) return false;
  // Declared after the child: on the way out the readers are stopped and joined first, then the child goes.
  const std::jthread out = drain(child->take_stdout());
  const std::jthread err = drain(child->take_stderr());
  auto ended = child->wait_for(limit);
  if (!ended || !*ended) {
    static_cast<void>(child->kill());
    return false;
  }
  return (*ended)->code == 0;
}

}  // namespace orvane
