#pragma once
// Child processes for the cores: started from an argument vector (never through a shell), standard input on the
// null device, standard output and standard error on pipes, hidden, and tied to the program so that no child
// outlives it (posix: a death signal and the process group killed at exit; Windows: a kill-on-close job object).
// A child may be given a memory ceiling, so that one that asks for more ends instead of taking the machine's
// memory.
//
// The soft stop asks the child's own process group to end (posix: SIGINT; Windows: CTRL_BREAK through the console
// juggling that the console API needs); the forced stop kills it (SIGKILL; TerminateProcess with exit code 1).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// How a child ended. `code` is the exit code when it exited by itself; a posix child ended by a signal has only
// `signal`; a child reaped elsewhere has neither.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool operator==(const ExitStatus&) const = default;
};

// "exit code 1", "signal 9", "unknown exit status".
std::string describe(const ExitStatus& status);

// One output pipe of a child, read line by line through an 8 KiB buffer.
class PipeReader {
 public:
  enum class Outcome { Line, End, Error };

  // Lines longer than this are handed out in pieces so that a core writing without line feeds costs bounded memory.
  static constexpr std::size_t kMaxLine = 64 * 1024;

  struct Impl;
  explicit PipeReader(std::unique_ptr<Impl> impl);
  PipeReader(PipeReader&&) noexcept;
  PipeReader& operator=(PipeReader&&) noexcept;
  ~PipeReader();

  // Replaces `line` with the bytes up to and including the next line feed (Line), or the last bytes of the stream
  // without one (Line, then End on the next call). Waits for data in short slices so that a stop request is seen
  // within about 100 ms; after a stop request it hands out only what is already buffered or readable at once and
  // then reports End. Error carries the system error in `error`.
  Outcome read_line(std::string& line, std::stop_token stop, std::error_code& error);

 private:
  std::unique_ptr<Impl> impl_;
};

struct SpawnRequest {
  std::filesystem::path executable;
  std::vector<std::string> arguments;
  std::filesystem::path working_directory;
  // Variables set (or replaced) for the child on top of the program's own environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The most memory the child may take, in bytes; an allocation beyond it fails in the child. Posix: the limit
  // of its data segment (RLIMIT_DATA: its writable private mappings, heap included), set before it runs. Windows:
  // the process memory limit (committed memory) of the kill-on-close job it runs in; children of one ceiling
  // share one job.
  std::optional<std::uint64_t> memory_ceiling;
};

// Why a started child is not tied to the program's lifetime (Windows job object); the child still runs.
enum class ContainmentFailure { JobObjectAbsent, AssignmentRefused };

class ChildProcess {
 public:
  struct Impl;

  // Starts the child. The error is the system's reason (executable missing, not executable, working directory
  // absent, ...).
  static std::expected<ChildProcess, std::error_code> spawn(const SpawnRequest& request);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  // Kills a still-running child unless kill-on-drop was switched off.
  ~ChildProcess();

  std::uint32_t pid() const;
  std::optional<ContainmentFailure> containment_failure() const;

  // The output pipes, each handed out once.
  std::optional<PipeReader> take_stdout();
  std::optional<PipeReader> take_stderr();

  // Without waiting: the exit status once the child has ended, nothing while it runs.
  std::expected<std::optional<ExitStatus>, std::error_code> try_wait();
  // Waits at most `limit`: the exit status, or nothing when the time ran out.
  std::expected<std::optional<ExitStatus>, std::error_code> wait_for(std::chrono::milliseconds limit);

  // Asks the child's process group to end. Fails when the request cannot be delivered.
  std::expected<void, std::error_code> soft_stop();
  // Ends the child (and its group) at once. A child that has already ended counts as success.
  std::expected<void, std::error_code> kill();

  void set_kill_on_drop(bool enabled);

 private:
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
