// Posix child processes. Every fork happens on one spawning thread that lives as long as the program: the death
// signal a child asks for (PR_SET_PDEATHSIG) fires when the thread that forked it ends, not only the process, so
// a short-lived spawning thread would take its children with it.

#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/posix/child_registry.h"
#include "platform/posix/pipe_reader.h"

extern char** environ;

namespace platform {

struct ChildProcess::Impl {
  pid_t pid = -1;
  std::optional<PipeReader> out;
  std::optional<PipeReader> err;
  bool kill_on_drop = true;
};

namespace {

constexpr auto kSpawnLimit = std::chrono::seconds(10);

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct PipePair {
  Descriptor read;
  Descriptor write;
};

std::expected<PipePair, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  return PipePair{Descriptor(fds[0]), Descriptor(fds[1])};
}

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls are allowed.
struct PreparedCommand {
  std::string executable;
  std::string working_directory;
  std::vector<std::string> argument_storage;
  std::vector<std::string> environment_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

PreparedCommand prepare(const SpawnRequest& request) {
  PreparedCommand command;
  command.executable = request.executable.string();
  command.working_directory = request.working_directory.string();
  command.argument_storage.push_back(command.executable);
  command.argument_storage.insert(command.argument_storage.end(), request.arguments.begin(), request.arguments.end());
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    std::string_view entry(*variable);
    bool replaced = false;
    for (const auto& [name, value] : request.environment) {
      replaced = replaced || (entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=');
    }
    if (!replaced) command.environment_storage.emplace_back(entry);
  }
  for (const auto& [name, value] : request.environment) command.environment_storage.push_back(name + "=" + value);
  for (auto& argument : command.argument_storage) command.argv.push_back(argument.data());
  command.argv.push_back(nullptr);
  for (auto& variable : command.environment_storage) command.envp.push_back(variable.data());
  command.envp.push_back(nullptr);
  return command;
}

// In the child: puts fd on target, clearing close-on-exec also when it is already there.
bool move_descriptor(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

[[noreturn]] void child_fail(int report_fd) {
  int code = errno;
  [[maybe_unused]] ssize_t ignored = ::write(report_fd, &code, sizeof code);
  ::_exit(127);
}

struct SpawnedChild {
  pid_t pid;
  Descriptor out;
  Descriptor err;
};

std::expected<SpawnedChild, std::error_code> fork_and_exec(const SpawnRequest& request) {
  PreparedCommand command = prepare(request);
  Descriptor null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_input.get() < 0) return std::unexpected(last_error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(last_error());
  if (pid == 0) {
    int report_fd = report->write.get();
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the death signal was armed; then nobody would ever send it.
    if (::getppid() != parent) ::_exit(127);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::sigaction(signal_number, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!move_descriptor(null_input.get(), STDIN_FILENO) || !move_descriptor(out->write.get(), STDOUT_FILENO) ||
        !move_descriptor(err->write.get(), STDERR_FILENO)) {
      child_fail(report_fd);
    }
    if (!command.working_directory.empty() && ::chdir(command.working_directory.c_str()) != 0) child_fail(report_fd);
    // Descriptors that other code opened without close-on-exec must not leak into the core.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(command.executable.c_str(), command.argv.data(), command.envp.data());
    child_fail(report_fd);
  }

  // Also set here, so that the group exists before the parent may signal it.
  ::setpgid(pid, pid);
  report->write.reset();
  out->write.reset();
  err->write.reset();
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report->read.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  auto& registry = posix::ChildRegistry::instance();
  registry.add(pid);
  if (got == sizeof child_error) {
    registry.wait_for(pid, std::chrono::seconds(5));
    registry.release(pid);
    return std::unexpected(std::error_code(child_error, std::system_category()));
  }
  return SpawnedChild{pid, std::move(out->read), std::move(err->read)};
}

// The long-lived spawning thread and its queue of requests.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();  // never destroyed: its thread runs to the end of the process
    return *spawner;
  }

  std::expected<SpawnedChild, std::error_code> spawn(const SpawnRequest& request) {
    auto job = std::make_shared<Job>();
    job->request = request;
    auto answer = job->result.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(job);
    }
    wake_.notify_one();
    if (answer.wait_for(kSpawnLimit) != std::future_status::ready) {
      std::lock_guard lock(mutex_);
      job->abandoned = true;
      return std::unexpected(std::make_error_code(std::errc::timed_out));
    }
    return answer.get();
  }

 private:
  struct Job {
    SpawnRequest request;
    std::promise<std::expected<SpawnedChild, std::error_code>> result;
    bool abandoned = false;
  };

  Spawner() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    while (true) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::seconds(60), [this] { return !queue_.empty(); });
        if (queue_.empty()) continue;
        job = queue_.front();
        queue_.pop_front();
      }
      auto spawned = fork_and_exec(job->request);
      std::lock_guard lock(mutex_);
      if (job->abandoned && spawned) {
        // The caller gave up waiting: nobody will own this child.
        posix::ChildRegistry::instance().signal_group(spawned->pid, SIGKILL);
        posix::ChildRegistry::instance().release(spawned->pid);
        continue;
      }
      job->result.set_value(std::move(spawned));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
};

}  // namespace

std::string describe(const ExitStatus& status) {
  if (status.code) return "exit code " + std::to_string(*status.code);
  if (status.signal) return "signal " + std::to_string(*status.signal);
  return "unknown exit status";
}

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const SpawnRequest& request) {
  auto spawned = Spawner::instance().spawn(request);
  if (!spawned) return std::unexpected(spawned.error());
  auto impl = std::make_unique<Impl>();
  impl->pid = spawned->pid;
  impl->out.emplace(std::make_unique<PipeReader::Impl>(spawned->out.release()));
  impl->err.emplace(std::make_unique<PipeReader::Impl>(spawned->err.release()));
  return ChildProcess(std::move(impl));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  auto& registry = posix::ChildRegistry::instance();
  if (impl_->kill_on_drop && !registry.poll(impl_->pid)) registry.signal_group(impl_->pid, SIGKILL);
  registry.release(impl_->pid);
}

std::uint32_t ChildProcess::pid() const { return static_cast<std::uint32_t>(impl_->pid); }
std::optional<ContainmentFailure> ChildProcess::containment_failure() const { return std::nullopt; }

std::optional<PipeReader> ChildProcess::take_stdout() { return std::exchange(impl_->out, std::nullopt); }
std::optional<PipeReader> ChildProcess::take_stderr() { return std::exchange(impl_->err, std::nullopt); }

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
  return posix::ChildRegistry::instance().poll(impl_->pid);
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  return posix::ChildRegistry::instance().wait_for(impl_->pid, limit);
}

std::expected<void, std::error_code> ChildProcess::soft_stop() {
  if (auto error = posix::ChildRegistry::instance().signal_group(impl_->pid, SIGINT)) return std::unexpected(error);
  return {};
}

std::expected<void, std::error_code> ChildProcess::kill() {
  auto error = posix::ChildRegistry::instance().signal_group(impl_->pid, SIGKILL);
  if (error && error.value() != ESRCH) return std::unexpected(error);
  return {};
}

void ChildProcess::set_kill_on_drop(bool enabled) { impl_->kill_on_drop = enabled; }

}  // namespace platform
