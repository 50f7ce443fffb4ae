/*
 * Starts a core as a child process, turns its output pipes into log lines and a bounded tail, and
 * waits until the core is ready or dead. spawn_core gives each pipe a thread running
 * read_core_output, and the threads share one CoreOutputTail with the CoreProcess.
 * wait_for_core_port then alternates between asking whether the process has ended and testing
 * readiness. On a death it lets the readers finish before diagnose_core_failure runs, because the
 * explanation is built from the tail they fill.
 */
#include "core/connection/core_process.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/log.h"
#include "core/base/result.h"
#include "platform/loopback.h"

namespace vpn_core {
namespace {

// Bounds a single attempt, so that a connect that hangs still lets the loop come back to the exit
// poll and the overall limit.
constexpr auto kConnectAttemptLimit = std::chrono::seconds(1);
// A core that has ended closes its pipes with it; its readers then hand out the last lines at once.
constexpr auto kOutputEndLimit = std::chrono::seconds(2);
constexpr auto kPortPollFirst = std::chrono::milliseconds(5);
constexpr auto kPortPollInterval = std::chrono::milliseconds(50);
constexpr auto kDelayPollInterval = std::chrono::milliseconds(100);

const std::shared_ptr<spdlog::logger>& process_log() {
  static const std::shared_ptr<spdlog::logger> logger = log::target("vpn_core::process");
  return logger;
}

void read_core_output(std::stop_token stop, platform::PipeReader pipe, const std::string& name,
                      const std::shared_ptr<CoreOutputTail>& tail, LogChannel log) {
  // Counts the stream as ended on every way out of the function, the read error included. Without
  // that, wait_for_output_end would sit out its whole limit after a failed read.
  struct StreamEnd {
    CoreOutputTail& tail;
    ~StreamEnd() { tail.end_stream(); }
  } stream_end{*tail};
  std::string raw;
  std::error_code error;
  while (true) {
    auto outcome = pipe.read_line(raw, stop, error);
    if (outcome == platform::PipeReader::Outcome::End) return;
    if (outcome == platform::PipeReader::Outcome::Error) {
      log.send(
          make_core_log_line(name, LogLevel::Warning,
                             fmt::format("не удалось прочитать вывод: {}", IoError::from_error_code(error).text())));
      return;
    }
    auto line = clean_core_line(raw);
    if (!line) continue;
    // The tail takes a copy and the level is read before the text is moved into the log line, so
    // this order has to stay.
    tail->push(*line);
    LogLevel level = classify_core_line(*line);
    log.send(make_core_log_line(name, level, std::move(*line)));
  }
}

// A fresh core usually listens within a few tens of milliseconds, a slow one (a large routing list) within a few
// seconds. The port is tried again after an eighth of the time waited so far, between 5 and 50 ms: a core is seen
// ready at most an eighth (or 5 ms) after it began to listen, and a slow one is asked 20 times a second.
Clock::Duration port_poll_interval(Clock::Duration waited) {
  // After 16 ms waited an eighth is 2 ms, raised to 5; after 80 ms it is 10 ms; from 400 ms on it
  // stays at 50.
  return std::clamp<Clock::Duration>(waited / 8, kPortPollFirst, kPortPollInterval);
}

}  // namespace

CoreProcess::CoreProcess(platform::ChildProcess child, std::string name, std::shared_ptr<CoreOutputTail> tail,
                         std::vector<std::jthread> readers)
    : readers_(std::move(readers)), tail_(std::move(tail)), name_(std::move(name)), child_(std::move(child)) {}

Result<CoreProcess> spawn_core(const std::string& name, const std::filesystem::path& exe,
                               const std::array<std::string, 3>& args, const std::filesystem::path& working_directory,
                               const LogChannel& log) {
  // With an error code the check does not throw: a path that cannot be examined counts as a
  // missing binary.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(exe, ignored)) return std::unexpected(errors::BinaryNotFound{name, exe});
  auto child = platform::ChildProcess::spawn({.executable = exe,
                                              .arguments = {args.begin(), args.end()},
                                              .working_directory = working_directory,
                                              .memory_ceiling = kCoreMemoryCeiling});
  if (!child) {
    return std::unexpected(
        io_error(fmt::format("запуск процесса «{}»", name), IoError::from_error_code(child.error())));
  }
  // Not fatal: the failure goes to the process log only, and the core is still returned as
  // started.
  if (auto failure = child->containment_failure()) {
    CoreError error = errors::Platform{*failure == platform::ContainmentFailure::JobObjectAbsent
                                           ? "не удалось создать объект задания Windows"
                                           : "не удалось привязать процесс ядра к объекту задания"};
    process_log()->warn("ядро не привязано к объекту задания err={} name={}", error.message(), name);
  }
  auto tail = std::make_shared<CoreOutputTail>();
  std::vector<std::jthread> readers;
  std::optional<platform::PipeReader> pipes[] = {child->take_stdout(), child->take_stderr()};
  for (auto& pipe : pipes) {
    // The thread keeps its own copies of the name, the tail pointer and the channel, so it depends
    // on none of this function's locals. A pipe that is absent gets no reader.
    if (pipe) readers.emplace_back(read_core_output, std::move(*pipe), name, tail, log);
  }
  return CoreProcess(std::move(*child), name, std::move(tail), std::move(readers));
}

// One reader serves one stream, so the number of readers is the number of stream ends to wait for,
// even when a pipe was absent.
bool CoreProcess::wait_for_output_end(std::chrono::milliseconds limit) const {
  return tail_->wait_for_streams_ended(readers_.size(), limit);
}

// Three answers: an error when the process cannot be asked, an empty optional while it runs, and
// the status once it has ended.
Result<std::optional<platform::ExitStatus>> poll_core_exit(CoreProcess& core) {
  auto status = core.child().try_wait();
  if (!status) {
    return std::unexpected(
        io_error(fmt::format("опрос процесса «{}»", core.name()), IoError::from_error_code(status.error())));
  }
  return *status;
}

Result<void> wait_for_core_port(CoreProcess& core, const ReadyCheck& check, Clock& clock) {
  const auto* port = std::get_if<ReadyPort>(&check);
  const Clock::Duration limit =
      port ? Clock::Duration(kCorePortLimit) : Clock::Duration(std::get<ReadyDelay>(check).delay);
  const auto started = clock.now();
  while (true) {
    // The exit is asked before the port in each round, so a core already seen to have ended is
    // reported as dead even if something accepts on its port.
    TRY_ASSIGN(auto exited, poll_core_exit(core));
    if (exited) {
      // The explanation is drawn from the core's last lines.
      core.wait_for_output_end(kOutputEndLimit);
      return std::unexpected(errors::ProcessDied{core.name(), diagnose_core_failure(core)});
    }
    if (port && platform::loopback_port_accepts(port->port, kConnectAttemptLimit)) return {};
    // Reaching the limit means failure for a port but success for a delay, where surviving that
    // long is the whole test. The limit is looked at after the attempt, so a port wait can overrun
    // it by about one attempt.
    if (clock.now() - started >= limit) {
      if (!port) return {};
      return std::unexpected(errors::Platform{
          fmt::format("«{}» не начал принимать соединения на порту {} за {} с — подробности в журнале", core.name(),
                      port->port, std::chrono::duration_cast<std::chrono::seconds>(limit).count())});
    }
    const auto now = clock.now();
    clock.sleep_until(now + (port ? port_poll_interval(now - started) : Clock::Duration(kDelayPollInterval)), {});
  }
}

std::string diagnose_core_failure(CoreProcess& core) {
  std::optional<int> exit_code;
  // The code is left out when the process still runs or cannot be asked; the explanation then
  // rests on the tail alone.
  if (auto status = core.child().try_wait(); status && *status) exit_code = (*status)->code;
  return explain_core_failure(exit_code, core.tail().lines());
}

}  // namespace vpn_core
