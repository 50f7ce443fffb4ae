#pragma once
// A fixed set of worker threads for the command bodies that must not run on the GUI thread. Tasks start in the
// order they were posted, as soon as a worker is free; posting never blocks.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  // Twice the logical processors, at least 8 and at most 32: bodies mostly wait (network, cores, locks).
  static std::size_t default_size();

  explicit WorkerPool(std::size_t workers = default_size());
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Waits for the running tasks to end; tasks not started yet are dropped.
  ~WorkerPool();

  void post(Task task);

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Task> queue_;
  std::vector<std::jthread> workers_;
};

}  // namespace orvane
