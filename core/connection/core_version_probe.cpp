// The version probe: runs an installed core with the single argument "version" and reads its first line.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/connection/core_files.h"
#include "platform/process.h"

namespace vpn_core {
namespace {

// The cores print a few lines; more than this is not a version answer and is not kept.
constexpr std::size_t kMaxVersionOutput = 64 * 1024;

// Requests a stop on `deadline` when the time is up, unless the timer itself is stopped first.
void stop_at(std::chrono::steady_clock::time_point when, std::stop_source deadline, std::stop_token own) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  if (!wake.wait_until(lock, own, when, [] { return false; }) && !own.stop_requested()) deadline.request_stop();
}

// Reads the pipe to its end; false when the deadline cut it short or reading failed.
bool read_to_end(platform::PipeReader& pipe, std::stop_token deadline, std::string* keep) {
  std::string line;
  std::error_code error;
  while (true) {
    switch (pipe.read_line(line, deadline, error)) {
      case platform::PipeReader::Outcome::Line:
        if (keep != nullptr && keep->size() + line.size() <= kMaxVersionOutput) keep->append(line);
        break;
      case platform::PipeReader::Outcome::End:
        return !deadline.stop_requested();
      case platform::PipeReader::Outcome::Error:
        return false;
    }
  }
}

std::optional<std::string> run_version(CoreKind kind, const std::filesystem::path& executable,
                                       std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  auto child = platform::ChildProcess::spawn({executable, {"version"}, executable.parent_path(), {}});
  if (!child) return std::nullopt;
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  if (!out || !err) return std::nullopt;

  std::stop_source deadline;
  std::jthread timer([&](std::stop_token own) { stop_at(started + limit, deadline, own); });
  bool err_complete = false;
  std::jthread drain_err([&] { err_complete = read_to_end(*err, deadline.get_token(), nullptr); });
  std::string output;
  const bool out_complete = read_to_end(*out, deadline.get_token(), &output);
  drain_err.join();
  if (!out_complete || !err_complete) return std::nullopt;  // the child is killed when it goes out of scope

  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(started + limit - std::chrono::steady_clock::now());
  auto exited = child->wait_for(std::max(remaining, std::chrono::milliseconds(0)));
  if (!exited || !*exited) return std::nullopt;
  // The exit status is not examined: a core that exits non-zero after a well-formed answer still has a version.
  return parse_core_version(kind, output);
}

}  // namespace

CoreInfo probe_core_version(CoreKind kind, const std::filesystem::path& executable, std::chrono::milliseconds limit) {
  CoreInfo info{kind, false, std::nullopt, path_text(executable)};
  if (!is_installed_file(executable)) return info;
  info.installed = true;
  info.version = run_version(kind, executable, limit);
  return info;
}

}  // namespace vpn_core
