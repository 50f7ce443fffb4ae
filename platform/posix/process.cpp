// Posix child processes. Every child is started on one spawning thread that lives as long as the program: the
// death signal a child asks for (PR_SET_PDEATHSIG) fires when the thread that started it ends, not only the
// process, so a short-lived spawning thread would take its children with it.

#include "platform/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
#include "platform/posix/last_error.h"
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

// Everything the child needs, prepared before it starts: the child itself only makes system calls.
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
  for (const auto& [name, value] : request.environment) {
    command.environment_storage.push_back(std::string(name).append("=").append(value));
  }
  for (auto& argument : command.argument_storage) command.argv.push_back(argument.data());
  command.argv.push_back(nullptr);
  for (auto& variable : command.environment_storage) command.envp.push_back(variable.data());
  command.envp.push_back(nullptr);
  return command;
}

// The child's code runs on a stack the sanitizers know nothing of, in memory it shares with the parent, so it is
// left out of their instrumentation (as the C library's own posix_spawn is).
#define CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

// In the child: puts fd on target, clearing close-on-exec also when it is already there.
CHILD_CODE bool move_descriptor(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// What the child needs until it runs the core. The child shares the parent's memory until then, so it reads this
// in place and writes its failure here.
struct ChildStart {
  const char* executable = nullptr;
  const char* working_directory = nullptr;  // none: the parent's
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  pid_t parent = -1;
  int input = -1;
  int output = -1;
  int error = -1;
  rlim_t memory_ceiling = RLIM_INFINITY;
  int failure = 0;  // the errno of the step that failed in the child; 0 once the core runs
};

[[noreturn]] CHILD_CODE void child_failed(ChildStart& start) {
  start.failure = errno == 0 ? ECHILD : errno;
  ::_exit(127);
}

// The child, from its start to the core's executable. It runs on a stack of its own in the parent's memory while
// the parent's spawning thread is suspended, with every signal blocked: only system calls, nothing that allocates
// or takes a lock.
CHILD_CODE int run_child(void* argument) {
  auto& start = *static_cast<ChildStart*>(argument);
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the death signal was armed; then nobody would ever send it.
  if (::getppid() != start.parent) child_failed(start);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::sigaction(signal_number, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!move_descriptor(start.input, STDIN_FILENO) || !move_descriptor(start.output, STDOUT_FILENO) ||
      !move_descriptor(start.error, STDERR_FILENO)) {
    child_failed(start);
  }
  if (start.working_directory != nullptr && ::chdir(start.working_directory) != 0) child_failed(start);
  // Soft and hard alike, so that the core cannot raise it again. The limit is the child's own (its resource
  // limits are not shared with the parent, only its memory until execve).
  if (start.memory_ceiling != RLIM_INFINITY) {
    const rlimit ceiling{start.memory_ceiling, start.memory_ceiling};
    if (::setrlimit(RLIMIT_DATA, &ceiling) != 0) child_failed(start);
  }
  // Descriptors that other code opened without close-on-exec must not leak into the core.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(start.executable, start.argv, start.envp);
  child_failed(start);
}

// The child's stack while it shares the parent's memory; only the pages it touches are ever made.
class ChildStack {
 public:
  static constexpr std::size_t kSize = 256 * 1024;

  ChildStack()
      : base_(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {}
  ~ChildStack() {
    if (valid()) ::munmap(base_, kSize);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;

  bool valid() const { return base_ != MAP_FAILED; }
  // The stack grows down on every architecture this runs on.
  void* top() const { return static_cast<std::byte*>(base_) + kSize; }

 private:
  void* base_;
};

struct SpawnedChild {
  pid_t pid;
  Descriptor out;
  Descriptor err;
};

// The child shares the parent's memory until it runs the core (CLONE_VM | CLONE_VFORK, as posix_spawn does), so
// nothing of the parent is copied: fork copied the page tables of the whole program, web engine included, and
// then faulted in every page either side wrote before exec, which made a start take tens to hundreds of
// milliseconds. The spawning thread waits in clone until the child has called execve or has ended, so the child's
// process group exists before anything may signal it.
std::expected<SpawnedChild, std::error_code> spawn_child(const SpawnRequest& request) {
  PreparedCommand command = prepare(request);
  Descriptor null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_input.get() < 0) return std::unexpected(last_error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  ChildStack stack;
  if (!stack.valid()) return std::unexpected(last_error());

  ChildStart start{
      .executable = command.executable.c_str(),
      .working_directory = command.working_directory.empty() ? nullptr : command.working_directory.c_str(),
      .argv = command.argv.data(),
      .envp = command.envp.data(),
      .parent = ::getpid(),
      .input = null_input.get(),
      .output = out->write.get(),
      .error = err->write.get(),
      .memory_ceiling = request.memory_ceiling ? static_cast<rlim_t>(*request.memory_ceiling) : RLIM_INFINITY};
  // No handler of the parent may run in the child while it uses the parent's memory.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::clone(run_child, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return std::unexpected(std::error_code(clone_error, std::system_category()));

  out->write.reset();
  err->write.reset();
  auto& registry = posix::ChildRegistry::instance();
  registry.add(pid);
  if (start.failure != 0) {
    registry.wait_for(pid, std::chrono::seconds(5));
    registry.release(pid);
    return std::unexpected(std::error_code(start.failure, std::system_category()));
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
      auto spawned = spawn_child(job->request);
      std::lock_guard lock(mutex_);
      if (job->abandoned && spawned) {
        // The caller gave up waiting: nobody will own this child.
        // A group that is already gone needs no signal.
        static_cast<void>(posix::ChildRegistry::instance().signal_group(spawned->pid, SIGKILL));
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
  // A group that is already gone needs no signal.
  if (impl_->kill_on_drop && !registry.poll(impl_->pid)) static_cast<void>(registry.signal_group(impl_->pid, SIGKILL));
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
