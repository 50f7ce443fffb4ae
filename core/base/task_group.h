#pragma once
// TaskGroup: background tasks on threads of their own, started and forgotten by their callers, but never
// outliving the group. Destroying the group requests a stop through every task's stop token and waits until the
// last task has ended, so a task may use its owner's members by reference as long as the group is declared after
// them. Tasks must therefore end soon after a stop request.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace vpn_core {

class TaskGroup {
 public:
  using Task = std::function<void(std::stop_token)>;

  TaskGroup();
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void spawn(Task task);

  // Tasks running at this moment.
  std::size_t running() const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    std::stop_source stop;
  };
  void start_thread(Task task);

  std::shared_ptr<Shared> shared_;
};

}  // namespace vpn_core
