#include "desktop/worker_pool.h"

#include <utility>

namespace orvane {

WorkerPool::WorkerPool(std::size_t kept_idle, std::chrono::milliseconds idle_limit)
    : kept_idle_(kept_idle), idle_limit_(idle_limit) {}

WorkerPool::~WorkerPool() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    workers = std::move(workers_);  // list nodes stay put, so each worker's slot stays valid
  }
  for (auto& worker : workers) worker.thread.request_stop();
  workers.clear();  // joins
}

void WorkerPool::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    join_ended();
    queue_.push_back(std::move(task));
    // A worker woken for an earlier task may not have taken it yet, so it still counts as idle: compare the
    // waiting tasks with the idle workers, not just "is any idle".
    if (queue_.size() > idle_) start_worker();
  }
  ready_.notify_one();
}

std::size_t WorkerPool::worker_count() {
  std::lock_guard lock(mutex_);
  return live_;
}

void WorkerPool::start_worker() {
  const WorkerSlot slot = workers_.emplace(workers_.end());
  ++live_;
  // The new thread waits for mutex_, which the caller holds, so it cannot run before its slot is filled in.
  slot->thread = std::jthread([this, slot](std::stop_token stop) { work(std::move(stop), slot); });
}

void WorkerPool::join_ended() {
  // An ended worker set its flag with mutex_ held and holds nothing since, so joining it here cannot wait on us.
  std::erase_if(workers_, [](const Worker& worker) { return worker.ended; });
}

void WorkerPool::work(std::stop_token stop, WorkerSlot self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool has_task = ready_.wait_for(lock, stop, idle_limit_, [this] { return !queue_.empty(); });
    --idle_;
    if (stop.stop_requested()) return;
    if (!has_task) {
      if (live_ > kept_idle_) {
        --live_;
        self->ended = true;
        return;
      }
      continue;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // the task's captures go before the lock is taken again
    lock.lock();
  }
}

}  // namespace orvane
