#pragma once
// The one place where the program's children are reaped and signalled (posix).
//
// Every child started through ChildProcess is registered here. Only this registry calls waitpid, always for one
// known pid (never waitpid(-1), which would take other code's children). A background thread reaps children
// that nobody waits for, and at exit every still-running child's process group is killed.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/process.h"

namespace platform::posix {

class ChildRegistry {
 public:
  // The registry of the process, created on first use and kept to the end.
  static ChildRegistry& instance();

  void add(pid_t pid);
  // The exit status once the child has ended (reaping it then), nothing while it runs.
  std::optional<ExitStatus> poll(pid_t pid);
  std::optional<ExitStatus> wait_for(pid_t pid, std::chrono::milliseconds limit);
  // Sends the signal to the child's process group, or to the child alone when the group is gone. A child that
  // has already been reaped is never signalled (its pid may belong to another process by now): ESRCH.
  std::error_code signal_group(pid_t pid, int signal);
  // The owner lets go: the entry goes once the child is reaped (at once when it already is).
  void release(pid_t pid);

 private:
  ChildRegistry();
  void reap_locked(pid_t pid);
  void reap_loop();
  static void kill_all_at_exit();

  std::mutex mutex_;
  std::condition_variable changed_;
  struct Entry {
    std::optional<ExitStatus> status;
    bool owned = true;
  };
  std::map<pid_t, Entry> children_;
};

}  // namespace platform::posix
