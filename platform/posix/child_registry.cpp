#include "platform/posix/child_registry.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace platform::posix {
namespace {

constexpr auto kReapInterval = std::chrono::milliseconds(50);
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

}  // namespace

ChildRegistry& ChildRegistry::instance() {
  // Never destroyed: the reaper thread and the exit handler use it until the process ends.
  static ChildRegistry* registry = new ChildRegistry();
  return *registry;
}

ChildRegistry::ChildRegistry() {
  std::thread([this] { reap_loop(); }).detach();
  std::atexit(&ChildRegistry::kill_all_at_exit);
}

void ChildRegistry::add(pid_t pid) {
  std::lock_guard lock(mutex_);
  children_[pid] = Entry{};
}

void ChildRegistry::reap_locked(pid_t pid) {
  auto found = children_.find(pid);
  if (found == children_.end() || found->second.status) return;
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return;
  if (reaped < 0) {
    // Reaped behind our back (SIGCHLD ignored, or someone's waitpid(-1)): ended, with the status unknown.
    found->second.status = ExitStatus{};
  } else if (WIFEXITED(status)) {
    found->second.status = ExitStatus{WEXITSTATUS(status), std::nullopt};
  } else if (WIFSIGNALED(status)) {
    found->second.status = ExitStatus{std::nullopt, WTERMSIG(status)};
  } else {
    return;  // stopped or continued: still alive
  }
  changed_.notify_all();
}

std::optional<ExitStatus> ChildRegistry::poll(pid_t pid) {
  std::lock_guard lock(mutex_);
  reap_locked(pid);
  auto found = children_.find(pid);
  return found == children_.end() ? std::optional<ExitStatus>(ExitStatus{}) : found->second.status;
}

std::optional<ExitStatus> ChildRegistry::wait_for(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  while (true) {
    reap_locked(pid);
    auto found = children_.find(pid);
    if (found == children_.end()) return ExitStatus{};
    if (found->second.status) return found->second.status;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    changed_.wait_until(lock, std::min(deadline, now + kWaitSlice));
  }
}

std::error_code ChildRegistry::signal_group(pid_t pid, int signal) {
  std::lock_guard lock(mutex_);
  reap_locked(pid);
  auto found = children_.find(pid);
  if (found == children_.end() || found->second.status) return std::error_code(ESRCH, std::system_category());
  if (::kill(-pid, signal) == 0) return {};
  if (::kill(pid, signal) == 0) return {};
  return std::error_code(errno, std::system_category());
}

void ChildRegistry::release(pid_t pid) {
  std::lock_guard lock(mutex_);
  auto found = children_.find(pid);
  if (found == children_.end()) return;
  if (found->second.status) {
    children_.erase(found);
  } else {
    found->second.owned = false;
  }
}

void ChildRegistry::reap_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait_for(lock, kReapInterval);
    for (auto entry = children_.begin(); entry != children_.end();) {
      if (!entry->second.status) reap_locked(entry->first);
      if (entry->second.status && !entry->second.owned) {
        entry = children_.erase(entry);
      } else {
        ++entry;
      }
    }
  }
}

void ChildRegistry::kill_all_at_exit() {
  ChildRegistry& registry = instance();
  std::lock_guard lock(registry.mutex_);
  for (auto& [pid, entry] : registry.children_) {
    if (!entry.status) ::kill(-pid, SIGKILL);
  }
}

}  // namespace platform::posix
